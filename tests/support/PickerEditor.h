#pragma once
// A list opened as a picker (modal, freed when it closes) and the record editor opened from it
// in turn, driven as a user drives them: keys and clicks go through the platform, so a window
// that a modal one blocks never gets them. A run opens the picker from the window behind, opens
// the editor on a row of the picker, tries to close the windows in the order asked, acts in the
// editor, then closes what is left, and tells what it saw.

#include "DialogsRecorder.h"
#include "ModalList.h"
#include "TestText.h"
#include "Ufrvtbl.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

namespace pickereditor {

// Which window the user tries to close first while all three are open.
enum class TOrder { EditorFirst, PickerFirst, BehindFirst };

inline const char *Name(TOrder order)
{
    switch (order) {
    case TOrder::EditorFirst:
        return "editor first";
    case TOrder::PickerFirst:
        return "picker first";
    case TOrder::BehindFirst:
        return "window behind first";
    }
    return "?";
}

inline const QList<TOrder> kOrders{TOrder::EditorFirst, TOrder::PickerFirst, TOrder::BehindFirst};

// Esc, as the window system delivers it to the window of `w`.
inline void EscThroughPlatform(QWidget *w)
{
    if (w && w->window()->windowHandle())
        QTest::keyClick(w->window()->windowHandle(), Qt::Key_Escape);
}

// Typed into `edit` as the window system delivers keys to its window (the edit given the
// focus first): false when the edit did not get them, its window blocked.
inline bool TypeThroughPlatform(QLineEdit *edit, const QString &text)
{
    QWindow *window = edit->window()->windowHandle();
    if (!window)
        return false;
    const QString before = edit->text();
    edit->setFocus(Qt::OtherFocusReason);
    edit->end(false);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    return edit->text() == before + text;
}

// A button of `window` pressed (what the user's click on it does).
inline void Press(QWidget &window, const char *name)
{
    auto *b = window.findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_TRUE(b) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    b->click();
}

// The first control of the editor's frame that takes typing.
inline QLineEdit *FirstTypingField(QWidget &editor)
{
    for (auto *e : editor.findChildren<QLineEdit *>())
        if (e->isVisible() && e->isEnabled() && !e->isReadOnly() && !qobject_cast<QComboBox *>(e->parentWidget()))
            return e;
    return nullptr;
}

// Typing in the editor, then «Следующая» → «Нет», typing again, then «Закрыть» → «Нет»: the
// record moved through the picker's list and nothing stored.
inline void TypeMoveAndDrop(QWidget &editor, dialogs::Recorder &boxes)
{
    QLineEdit *field = FirstTypingField(editor);
    ASSERT_TRUE(field);
    ASSERT_TRUE(TypeThroughPlatform(field, QStringLiteral("x")));
    boxes.answer({false, false});
    Press(editor, "btnNext");
    ASSERT_TRUE(TypeThroughPlatform(field, QStringLiteral("y")));
    boxes.answer({false, false});
    Press(editor, "btnClose");
    EXPECT_FALSE(editor.isVisible());
}

struct TSeen {
    bool pickerReached = false;
    bool editorReached = false;
    bool editorModal = false;         // the editor was the window taking input
    bool othersHeld = true;           // picker and window behind stayed while the editor was up
    bool editorClosed = false;        // the editor had gone when the picker got control back
    bool pickerOpenAfterEditor = false;
};

struct TSteps {
    // Opens the picker from the window behind; returns when the picker has closed.
    std::function<void()> open;
    // The window the picker was opened from (null: none of the test's own).
    QPointer<QWidget> behind;
    // Places the picker's list on the row to edit; null: a new record is added.
    std::function<void(Tfrvtbl &)> place;
    // Acts in the editor while the picker is open.
    std::function<void(QWidget &editor, Tfrvtbl &picker)> inEditor;
    // Runs in the picker once the editor has closed.
    std::function<void(Tfrvtbl &picker)> afterEditor;
};

inline TSeen Run(const TSteps &steps, TOrder order)
{
    TSeen seen;
    QPointer<QWidget> opened;
    const auto inEditor = [&](QWidget &editor, Tfrvtbl &picker) {
        seen.editorReached = true;
        opened = &editor;
        seen.editorModal = QApplication::activeModalWidget() == &editor;
        QPointer<QWidget> pickerWindow = picker.window();
        const auto held = [&] {
            return editor.isVisible() && pickerWindow && pickerWindow->isVisible() &&
                   (!steps.behind || steps.behind->isVisible());
        };
        if (order == TOrder::PickerFirst)
            EscThroughPlatform(pickerWindow);
        else if (order == TOrder::BehindFirst)
            EscThroughPlatform(steps.behind);
        seen.othersHeld = held();
        if (seen.othersHeld && steps.inEditor)
            steps.inEditor(editor, picker);
        if (editor.isVisible())
            EscThroughPlatform(&editor);
        if (editor.isVisible())
            editor.close();
    };
    const auto inPicker = [&](QWidget &pickerWindow, Tfrvtbl &picker) {
        seen.pickerReached = true;
        QPointer<QWidget> window = &pickerWindow;
        // Polled: opening the editor may run the event loop before its window is up.
        QTimer wait;
        wait.setInterval(0);
        QObject::connect(&wait, &QTimer::timeout, &wait, [&] {
            QWidget *editor = QApplication::activeModalWidget();
            if (editor && editor != window && editor->objectName() == QStringLiteral("frmeditor")) {
                wait.stop();
                inEditor(*editor, picker);
            }
        });
        wait.start();
        if (steps.place) {
            steps.place(picker);
            picker.AEditRec->trigger();
        } else {
            picker.AAddRec->trigger();
        }
        wait.stop();
        if (!seen.editorReached) {
            // The editor came up beside the picker, not over it: it is found and driven anyway,
            // so that the run ends.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("frmeditor") && w->isVisible() && w != steps.behind &&
                    !seen.editorReached)
                    inEditor(*w, picker);
        }
        seen.editorClosed = !opened || !opened->isVisible();
        seen.pickerOpenAfterEditor = window && window->isVisible();
        if (seen.pickerOpenAfterEditor && steps.afterEditor)
            steps.afterEditor(picker);
        if (window && window->isVisible())
            EscThroughPlatform(window);
        if (window && window->isVisible())
            window->close();
    };
    testdb::ActOnModalList(steps.open, inPicker);
    return seen;
}

// What every run must have seen: the editor over the picker, taking input, and the picker and
// the window behind staying until the editor had gone.
inline void ExpectHeld(const TSeen &seen)
{
    EXPECT_TRUE(seen.pickerReached) << "no picker";
    EXPECT_TRUE(seen.editorReached) << "no editor";
    EXPECT_TRUE(seen.editorModal) << "the editor did not take input over the picker";
    EXPECT_TRUE(seen.othersHeld) << "a window closed while the editor was up";
    EXPECT_TRUE(seen.editorClosed);
    EXPECT_TRUE(seen.pickerOpenAfterEditor) << "the picker went with the editor";
}

} // namespace pickereditor
