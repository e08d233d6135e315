#pragma once
// A date or time typed into a field and left half-way by whatever action the user takes next:
// what the record then holds is the value it held (and the one message told), or the whole
// text the field shows, read as a whole; never a value read from a part of it on the way
// (01.02.198, whose 01.02.19 reads as 2019). Seeded random trials of field × way of typing ×
// way of leaving × whole or half, the seed printed (STAVREL_TEST_SEED repeats a run).

#include "DateEdits.h"
#include "DialogsRecorder.h"
#include "TypedDates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace halftyped {

enum class Typing { SelectAll, OverPart, Backspace, Paste };
inline const Typing kTypings[] = {Typing::SelectAll, Typing::OverPart, Typing::Backspace, Typing::Paste};

inline QString Name(Typing how)
{
    switch (how) {
    case Typing::SelectAll: return QStringLiteral("Ctrl+A then typed");
    case Typing::OverPart: return QStringLiteral("typed over a selected part");
    case Typing::Backspace: return QStringLiteral("Backspace then digits");
    case Typing::Paste: return QStringLiteral("pasted");
    }
    return {};
}

// The seed of a run: STAVREL_TEST_SEED when set, else a new one; printed either way.
inline unsigned Seed()
{
    bool ok = false;
    unsigned seed = qEnvironmentVariable("STAVREL_TEST_SEED").toUInt(&ok);
    if (!ok)
        seed = QRandomGenerator::global()->generate();
    std::printf("half-typed dates: seed %u (STAVREL_TEST_SEED=%u repeats it)\n", seed, seed);
    std::fflush(stdout);
    return seed;
}

// What is typed: the keys of the whole value, and that value as the field shows it. A date's
// year is of the last century, so that its first two digits read as a year of this one; a
// time is its digits alone, whose first four read as hours and minutes.
struct Value {
    QString keys;
    QString whole;
};

inline Value Pick(const TDateEdit *edit, Typing how, std::mt19937 &rng)
{
    const auto in = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    if (edit->IsTime()) {
        const QTime t(in(10, 23), in(10, 59), in(10, 59));
        return {t.toString(QStringLiteral("hhmmss")), t.toString(edit->displayFormat())};
    }
    const QDate old = edit->date();
    QDate d(in(1940, 1999), in(1, 12), in(10, 28));
    if (how == Typing::Backspace && old.isValid()) {
        // The year alone is taken back and typed again: the day and month stay.
        d = QDate(d.year(), old.month(), old.day());
        return {QString::number(d.year()), d.toString(edit->displayFormat())};
    }
    return {d.toString(QStringLiteral("dd.MM.yyyy")), d.toString(edit->displayFormat())};
}

// Types the value into the field as `how` says, whole or stopping one key before its end.
inline void Type(TDateEdit *edit, Typing how, const Value &value, bool half)
{
    const QString keys = half ? value.keys.chopped(1) : value.keys;
    typeddates::Focus(edit, typeddates::Entry::Clicked);
    switch (how) {
    case Typing::SelectAll:
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, keys);
        break;
    case Typing::OverPart:
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClicks(edit, keys);
        break;
    case Typing::Backspace:
        QTest::keyClick(edit, Qt::Key_End);
        // A date loses its year, a time all of it.
        for (int i = edit->IsTime() ? int(edit->text().size()) : 4; i > 0; --i)
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, keys);
        break;
    case Typing::Paste:
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(keys);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
    }
}

// The value a text reads as, in the field's display form; empty when it reads as none.
inline QString Reading(const TDateEdit *edit, const QString &text)
{
    if (edit->IsTime()) {
        const QTime t = ReadTypedTime(text);
        return t.isValid() ? t.toString(edit->displayFormat()) : QString();
    }
    const QDate d = ReadTypedDate(text, QDate::currentDate());
    return d.isValid() ? d.toString(edit->displayFormat()) : QString();
}

// An action that leaves the field: the user's next step after typing.
struct Leave {
    QString name;
    std::function<void(TDateEdit *)> act;
};

// What a user does next in the record-editor host (holmed.so) `editor` gives: leaves the field,
// presses Enter, saves, goes to the next or previous record, starts a new one, closes the
// window by its button, by Esc or by the window's own.
inline std::vector<Leave> EditorLeaves(const std::function<QWidget *()> &editor)
{
    const auto press = [editor](const char *name) {
        return [editor, name](TDateEdit *) {
            if (QWidget *w = editor())
                if (auto *b = w->findChild<QAbstractButton *>(QString::fromLatin1(name)))
                    QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    return {
        {QStringLiteral("Tab"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Tab); }},
        {QStringLiteral("a click elsewhere"), [](TDateEdit *e) { typeddates::Leave(e); }},
        {QStringLiteral("Enter"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Return); }},
        {QStringLiteral("«Сохранить изменения»"), press("btnUpdate")},
        {QStringLiteral("«Следующая»"), press("btnNext")},
        {QStringLiteral("«Предыдущая»"), press("btnPrior")},
        {QStringLiteral("«Новая запись»"), press("btnClear")},
        {QStringLiteral("«Закрыть»"), press("btnClose")},
        {QStringLiteral("Esc"), [](TDateEdit *e) { QTest::keyClick(e, Qt::Key_Escape); }},
        {QStringLiteral("the window closed"), [editor](TDateEdit *) {
             if (QWidget *w = editor())
                 w->close();
         }},
    };
}

// A window's fields and what they store.
struct Road {
    // The window (it may be made anew by reset).
    std::function<QWidget *()> root;
    // Shows the record of the field of that name with the value it has stored, nothing edited.
    std::function<void(const QString &)> reset;
    // Every value the window's records hold for its fields, as stored, once what an action left
    // to be saved is saved (a field that is no value is not saved over); in a fixed order.
    std::function<QStringList()> stored;
    // The position in stored() of the value the field edits now.
    std::function<int(TDateEdit *)> position;
    std::vector<Leave> leaves;
};

// Every date and time field under `root` the user can type into, each brought in sight.
inline QList<TDateEdit *> Fields(QWidget *root)
{
    QList<TDateEdit *> fields;
    for (TDateEdit *edit : root->findChildren<TDateEdit *>()) {
        typeddates::BringForward(edit);
        if (edit->isVisibleTo(root) && edit->isEnabled() && !edit->isReadOnly())
            fields << edit;
    }
    return fields;
}

struct Result {
    QStringList fields; // the fields tried, by name
    QStringList wrong;  // each trial that went wrong, with what it did
};

// `trials` seeded random trials on the road's fields. In each, the field's record shows its
// stored value, a value is typed (whole or half) and the action taken; then the one stored
// value that may have changed is that field's, and it holds the whole text the field showed
// or, for a text that was no value, what it held (told once, the text kept in the field).
inline Result Run(Road &road, dialogs::Recorder &boxes, unsigned seed, int trials)
{
    Result r;
    std::mt19937 rng(seed);
    for (const TDateEdit *edit : Fields(road.root()))
        r.fields << edit->objectName();
    r.fields.sort();
    if (r.fields.isEmpty() || road.leaves.empty())
        return r;
    const auto any = [&rng](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
    for (int trial = 0; trial < trials; ++trial) {
        const QString name = r.fields.at(qsizetype(any(std::size_t(r.fields.size()))));
        const Typing how = kTypings[any(std::size(kTypings))];
        const Leave &leave = road.leaves.at(any(road.leaves.size()));
        const bool half = any(2) == 0;
        boxes.clear();
        road.reset(name);
        TDateEdit *edit = road.root() ? road.root()->findChild<TDateEdit *>(name) : nullptr;
        if (!edit) {
            r.wrong << QStringLiteral("#%1 %2: not found").arg(trial).arg(name);
            continue;
        }
        typeddates::BringForward(edit);
        const QStringList before = road.stored();
        const int at = road.position(edit);
        const Value value = Pick(edit, how, rng);
        Type(edit, how, value, half);
        const QString shown = edit->text();
        const QString reading = edit->IsReadable() ? Reading(edit, shown) : QString();
        QString what = QStringLiteral("#%1 %2, %3: %4 %5 → «%6», %7: ")
                           .arg(trial)
                           .arg(edit->objectName(), Name(how), half ? QStringLiteral("half of") : QStringLiteral("whole"),
                                value.keys, shown, leave.name);
        if (!half && reading != value.whole) {
            r.wrong << what + QStringLiteral("the whole value typed reads as «%1»").arg(reading);
            edit->setText(value.whole);
        }
        boxes.clear();
        boxes.answer({true, true, true});
        QPointer<TDateEdit> kept(edit);
        if (qEnvironmentVariableIsSet("STAVREL_TEST_TRACE")) {
            std::printf("%s\n", what.toUtf8().constData());
            std::fflush(stdout);
        }
        leave.act(edit);
        QCoreApplication::processEvents();
        const QStringList told = boxes.errors();
        QStringList expected = before;
        if (reading.isEmpty()) {
            if (told.size() != 1)
                r.wrong << what + QStringLiteral("told %1 times: %2").arg(told.size()).arg(told.join(u'|'));
            else if (!told.first().contains(shown.trimmed()))
                r.wrong << what + QStringLiteral("told ") + told.first();
            if (kept && kept->text() != shown)
                r.wrong << what + QStringLiteral("the text became «%1»").arg(kept->text());
        } else {
            if (!told.isEmpty())
                r.wrong << what + QStringLiteral("told ") + told.join(u'|');
            if (at >= 0 && at < expected.size())
                expected[at] = reading;
        }
        // Put right, so that the next trial starts from a record that can be left.
        if (kept && !kept->IsReadable())
            kept->setText(before.value(at));
        boxes.answer({true, true, true});
        const QStringList after = road.stored();
        if (after != expected)
            r.wrong << what + QStringLiteral("stored [%1], expected [%2]").arg(after.join(u", "), expected.join(u", "));
    }
    return r;
}

} // namespace halftyped
