/*
 * Shows processing output in a read-only, fixed-width text box that the user can select and copy
 * from. The constructor builds the widgets, then restores the stored placement and enlarges the
 * font; done() stores the placement again on closing. With a null environment the dialog keeps its
 * default size and font and stores nothing.
 */
#include "Uformout.h"

#include "Ucenvironment.h"
#include "Uformplacement.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

Tfout::Tfout(QWidget *owner, TCEnvironment *environment) : QDialog(owner), Environment(environment)
{
    setObjectName(QStringLiteral("fout"));
    setWindowTitle(QStringLiteral("Результат обработки"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    layout->addWidget(ToolBar1);
    redtout = new QPlainTextEdit(this);
    redtout->setObjectName(QStringLiteral("redtout"));
    redtout->setReadOnly(true);
    redtout->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    // Sized in pixels because pixelSize() is read back below, and it gives -1 for a font sized in
    // points. A font delta of 2 makes 13 + 2 = 15 pixels.
    font.setPixelSize(13);
    redtout->setFont(font);
    layout->addWidget(redtout);

    EditSelectAll1 = new QAction(QStringLiteral("Select &All"), this);
    EditSelectAll1->setObjectName(QStringLiteral("EditSelectAll1"));
    EditSelectAll1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(EditSelectAll1, &QAction::triggered, redtout, &QPlainTextEdit::selectAll);
    EditCopy1 = new QAction(QStringLiteral("&Copy"), this);
    EditCopy1->setObjectName(QStringLiteral("EditCopy1"));
    EditCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(EditCopy1, &QAction::triggered, redtout, &QPlainTextEdit::copy);
    ToolBar1->addAction(EditSelectAll1);
    ToolBar1->addAction(EditCopy1);

    resize(426, 293);
    if (Environment) {
        LoadFormPlacement(*Environment, this, QString());
        QFont grown = redtout->font();
        grown.setPixelSize(grown.pixelSize() + Environment->GetFontDelta());
        redtout->setFont(grown);
    }
}

void Tfout::done(int result)
{
    // Every way of closing a dialog (button, Escape, close box) ends here.
    if (Environment && isVisible())
        SaveFormPlacement(*Environment, this, QString());
    // The base call hides the dialog, so the placement is saved before it, while isVisible() still
    // holds.
    QDialog::done(result);
}
