#pragma once
// Acting on the windows of the host plug-ins as the user does: finding a shown window by name,
// typing, choosing and pressing, each through the control's user-edit signal, which is what the
// record-editor host counts as a change.

#include "TestText.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QWidget>
#include <gtest/gtest.h>

namespace hostactions {

inline QWidget *TopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

inline void Typed(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

// Typed at the end of the memo, which marks its document modified.
inline void Typed(QPlainTextEdit *memo, const QString &text)
{
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

inline void Chosen(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << S(text);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

inline void Press(QWidget *window, const char *name)
{
    auto *b = window->findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_TRUE(b) << name;
    b->click();
}

} // namespace hostactions
