// What the list frame keeps per list definition in the user's settings file: the sort order,
// the columns' widths and order, the search field, text and mode, and the search bar's panels.
// The search text is written with them but never brought back into a new frame.
#include "Ufrvtbl.h"

#include "IniFile.h"
#include "Umyutilites.h"
#include "Ukeywords.h"
#include "Uselectcombo.h"
#include "Utvsql.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace {

// Loading and saving share these keys, so changing one orphans the values already in users' files:
// the next load would fall back to its defaults.
const QString kSortColumnKey = QStringLiteral("name_order_first");
const QString kSortDirectionKey = QStringLiteral("direction_sort");
const QString kSearchFieldKey = QStringLiteral("filter_nm_fld");
const QString kLiveSearchKey = QStringLiteral("filter_key");
const QString kSearchTextKey = QStringLiteral("filter_value");
const QString kWidthSuffix = QStringLiteral("_width");

} // namespace

// ---- settings kept per list ------------------------------------------------------------------

void Tfrvtbl::LoadColumnState()
{
    if (!view)
        return;
    const TListColumns columns = Columns();
    const int n = int(columns.names.size());
    IniFile ini(settingsPath);
    // Spaces are stripped before the name is looked up. A name that is no longer among the columns
    // gives way to the first column, or to an empty string when the list has none.
    QString sort = ini.readString(sectionName, kSortColumnKey);
    sort.remove(QLatin1Char(' '));
    if (sort.isEmpty() || !columns.HasName(sort))
        sort = columns.names.value(0);
    sortColumn = sort;
    // BuildSelectText appends sortDirection straight to the column name, so the file's text is
    // only compared and one of the two keywords is stored. Anything unrecognised sorts ascending.
    QString direction = ini.readString(sectionName, kSortDirectionKey, kwAsc);
    direction.remove(QLatin1Char(' '));
    if (TextsEqual(direction, QStringLiteral("asc"), true))
        sortDirection = kwAsc;
    else if (TextsEqual(direction, QStringLiteral("desc"), true))
        sortDirection = kwDesc;
    else
        sortDirection = kwAsc;
    // All three arrays are sized to the column count before the loop below indexes them.
    widths.assign(size_t(n), 100);
    fitWidths.assign(size_t(n), false);
    naturalWidths.assign(size_t(n), 0);
    for (int j = 0; j < n; ++j) {
        const QString &name = columns.names.at(j);
        // The key named after column j holds the column at position j, not the position of column
        // j. With columns a, b, c shown as c, a, b, the file has 2 under a, 0 under b and 1 under
        // c.
        view->SetOrder(j, ini.readInteger(sectionName, kOrderPrefix + name, j));
        // A missing width key is what marks a column as fitted; its width starts at 100.
        fitWidths[size_t(j)] = !ini.valueExists(sectionName, kWidthPrefix + name);
        int w = ini.readInteger(sectionName, kWidthPrefix + name, 100);
        // Too small a width is raised to the minimum, but too large a one drops to a moderate
        // size: 4 becomes 10, 5000 becomes 200, and 3000 stays.
        if (w < 10)
            w = 10;
        else if (w > 3000)
            w = 200;
        widths[size_t(j)] = w;
    }
    // The order must name each column once. With n positions for n columns, a duplicate or
    // out-of-range entry leaves some column unseen: 0, 0, 2 misses column 1, and the whole order
    // goes back to 0, 1, 2.
    std::vector<bool> shown(size_t(n), false);
    for (int p = 0; p < n; ++p) {
        const int column = view->GetOrder(p);
        if (column >= 0 && column < n)
            shown[size_t(column)] = true;
    }
    if (std::find(shown.begin(), shown.end(), false) != shown.end())
        for (int p = 0; p < n; ++p)
            view->SetOrder(p, p);
}

void Tfrvtbl::SaveColumnState()
{
    if (!view || settingsPath.isEmpty())
        return;
    const TListColumns columns = Columns();
    IniFile ini(settingsPath);
    // Declared after ini, so it is destroyed first, while ini still exists.
    const IniFile::Batch batch(ini);
    ini.writeString(sectionName, kSortDirectionKey, sortDirection);
    ini.writeString(sectionName, kSortColumnKey, sortColumn);
    for (int j = 0; j < columns.names.size(); ++j) {
        // Only the widths the user set: a fitted column is fitted again to the next rows.
        if (!(j < int(fitWidths.size()) && fitWidths[size_t(j)]))
            ini.writeInteger(sectionName, kWidthPrefix + columns.names.at(j), ColumnWidth(j));
        // Written for fitted columns too, in the position-to-column form LoadColumnState reads.
        ini.writeInteger(sectionName, kOrderPrefix + columns.names.at(j), view->GetOrder(j));
    }
}

void Tfrvtbl::LoadGridState()
{
    if (!view)
        return;
    {
        // Refilling the combo and setting the text emit no change signals from these two widgets
        // inside this block. The button is not blocked.
        const QSignalBlocker comboBlock(cmbxFieldFilt);
        const QSignalBlocker editBlock(edtNameFilt);
        cmbxFieldFilt->clear();
        cmbxFieldFilt->addItems(Columns().captions);
        if (!settingsPath.isEmpty()) {
            IniFile ini(settingsPath);
            SelectComboItem(cmbxFieldFilt, ini.readString(sectionName, kSearchFieldKey, QStringLiteral("0")));
            sbtnenter->setChecked(ini.readBool(sectionName, kLiveSearchKey, true));
            // The object name is part of the key, so frames sharing a section under different
            // names keep separate panel widths. It must be the same at load and at save.
            psymbWidth = ini.readInteger(sectionName, objectName() + QStringLiteral("_psymb") + kWidthSuffix, 280);
            pfldsWidth = ini.readInteger(sectionName, objectName() + QStringLiteral("_pflds") + kWidthSuffix, 280);
            psmbfldWidth = ini.readInteger(sectionName, objectName() + QStringLiteral("_psmbfld") + kWidthSuffix, 660);
            // Shown in the box, so that a list opened filtered says by what; it takes effect at
            // the first reload.
            edtNameFilt->setText(ini.readString(sectionName, kSearchTextKey));
        }
        // Covers a saved field that left nothing selected.
        if (cmbxFieldFilt->currentIndex() < 0 && cmbxFieldFilt->count() > 0)
            cmbxFieldFilt->setCurrentIndex(0);
    }
    // Runs without a settings file too, and only after the button state and panel widths have been
    // read.
    sbtnenter->setToolTip(sbtnenter->isChecked() ? kEnterHint : kAnyKeyHint);
    ApplyPanelWidths();
}

void Tfrvtbl::SaveGridState()
{
    if (settingsPath.isEmpty() || sectionName.isEmpty())
        return;
    IniFile ini(settingsPath);
    const IniFile::Batch batch(ini);
    ini.writeBool(sectionName, kLiveSearchKey, sbtnenter->isChecked());
    ini.writeInteger(sectionName, objectName() + QStringLiteral("_psymb") + kWidthSuffix, psymbWidth);
    ini.writeInteger(sectionName, objectName() + QStringLiteral("_pflds") + kWidthSuffix, pfldsWidth);
    ini.writeInteger(sectionName, objectName() + QStringLiteral("_psmbfld") + kWidthSuffix, psmbfldWidth);
    WriteSearchKeys();
}

void Tfrvtbl::WriteSearchKeys()
{
    // Checked again here because this method opens the file itself and does not depend on
    // SaveGridState.
    if (settingsPath.isEmpty() || sectionName.isEmpty())
        return;
    IniFile ini(settingsPath);
    const IniFile::Batch batch(ini);
    ini.writeString(sectionName, kSearchTextKey, edtNameFilt->text());
    // The field is stored by its caption, not its index, so adding or moving columns does not
    // change which one is meant.
    ini.writeString(sectionName, kSearchFieldKey, cmbxFieldFilt->currentText());
}
