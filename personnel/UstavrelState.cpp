// The personnel window's filter controls and current page, kept in the settings file between
// runs.
#include "Ustavrel.h"

#include "IniFile.h"
#include "Uacademicyear.h"
#include "Uenvstavrel.h"
#include "UstavrelInternal.h"

#include <QCheckBox>
#include <QComboBox>
#include "DateEdits.h"
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>

using namespace Qt::StringLiterals;
using stavrelwindow::kDateFormat;

// ---- control state ------------------------------------------------------------------------------------

namespace {

// The key is form name, underscore, control name, suffix: form F with line edit E stores its text
// under F_E_text. Renaming either object makes its stored value unreachable, and the default
// applies on the next load.
QString StateKey(const QWidget *form, const QObject *control, const QString &suffix)
{
    return form->objectName() + u'_' + control->objectName() + suffix;
}

} // namespace

void Tfmain::SaveControlState()
{
    // Without lists the controls hold the form's defaults, not the user's choices.
    if (!env || !frvwr)
        return;
    IniFile ini(env->SettingsFile());
    const IniFile::Batch once(ini);
    const auto text = [&](QLineEdit *e) { ini.writeString(kPositions, StateKey(this, e, u"_text"_s), e->text()); };
    // A combo box with nothing chosen is written as -1, which loading turns back into no choice.
    const auto index = [&](QComboBox *c) {
        ini.writeInteger(kPositions, StateKey(this, c, u"_itemindex"_s), c->currentIndex());
    };
    const auto ticked = [&](QCheckBox *c) { ini.writeBool(kPositions, StateKey(this, c, u"_bool"_s), c->isChecked()); };
    // A period's end that is no date keeps the one stored.
    const auto date = [&](TDateEdit *d) {
        if (d->IsReadable())
            ini.writeString(kPositions, StateKey(this, d, u"_date"_s), d->date().toString(kDateFormat));
    };
    text(edtfwrya);
    index(cmbxfltwr);
    index(cmbxfstei);
    index(cmbxfltcrs);
    ticked(chbxpdcrs);
    date(dtmbcrs);
    date(dtmecrs);
    index(cmbxfltatt);
    ticked(chbxpdatt);
    date(dtmbatt);
    date(dtmeatt);
    index(cmbxfltaw);
    text(edtpdaw);
    // The tab widget shares the combo boxes' suffix; its own object name keeps the keys apart.
    ini.writeInteger(kPositions, StateKey(this, pctbls, u"_itemindex"_s), pctbls->currentIndex());
}

// Needs env set and the combo boxes filled beforehand: a stored index is checked against the
// current item count, so with an empty list each index, even 0, ends as no choice.
void Tfmain::LoadControlState()
{
    IniFile ini(env->SettingsFile());
    // Setting the controls runs none of their handlers: the reload that follows applies them.
    const QSignalBlocker quietTabs(pctbls);
    const auto text = [&](QLineEdit *e, const QString &def) {
        const QSignalBlocker quiet(e);
        e->setText(ini.readString(kPositions, StateKey(this, e, u"_text"_s), def));
    };
    const auto index = [&](QComboBox *c, int def) {
        const QSignalBlocker quiet(c);
        const int i = ini.readInteger(kPositions, StateKey(this, c, u"_itemindex"_s), def);
        // With three items a stored 2 is selected, while 3 or -5 clears the selection.
        c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
    };
    const auto ticked = [&](QCheckBox *c, bool def) {
        const QSignalBlocker quiet(c);
        c->setChecked(ini.readBool(kPositions, StateKey(this, c, u"_bool"_s), def));
    };
    const auto date = [&](TDateEdit *d) {
        const QSignalBlocker quiet(d);
        // A missing or unreadable date parses as invalid, and the control then keeps the date it
        // already shows. Saving uses the same kDateFormat, so changing the format makes dates
        // stored earlier unreadable.
        const QDate read = QDate::fromString(ini.readString(kPositions, StateKey(this, d, u"_date"_s)), kDateFormat);
        if (read.isValid())
            d->setDate(read);
    };
    // Nothing stored, or an empty text, gives the current academic year.
    text(edtfwrya, CurrentAcademicYear());
    if (edtfwrya->text().isEmpty())
        edtfwrya->setText(CurrentAcademicYear());
    index(cmbxfltwr, 1);
    index(cmbxfstei, 0);
    index(cmbxfltcrs, 1);
    ticked(chbxpdcrs, false);
    date(dtmbcrs);
    date(dtmecrs);
    index(cmbxfltatt, 1);
    // The default here is the box's present state, so without a stored value it stays as it is.
    ticked(chbxpdatt, chbxpdatt->isChecked());
    date(dtmbatt);
    date(dtmeatt);
    index(cmbxfltaw, 1);
    text(edtpdaw, QString());
    // Unlike a combo box, the tab widget stays on its present page when the stored number is out
    // of range.
    const int page = ini.readInteger(kPositions, StateKey(this, pctbls, u"_itemindex"_s), 0);
    if (page >= 0 && page < pctbls->count())
        pctbls->setCurrentIndex(page);
}
