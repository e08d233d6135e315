// The record-editor host: a window around the frame of a table's edit controller, with the
// commands a user expects of a record editor. The controller does the work (reading,
// checking, writing, moving through the list it was opened from and reloading that list
// after a save); the window only keeps track of unsaved changes and asks before it drops
// them.
//
// As with the list window, the programs that load the library export their symbols, so the
// message boxes asked here are the program's own.

#include "Umyutilites.h"
#include "Uvclfredtrec.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace {

const QString kAskSave = QStringLiteral("Вы желаете сохранить изменения?");

class TEditorWindow : public QDialog {
public:
    TEditorWindow()
    {
        setObjectName(QStringLiteral("frmeditor"));
        auto *layout = new QVBoxLayout(this);
        m_body = new QVBoxLayout;
        layout->addLayout(m_body, 1);
        auto *buttons = new QHBoxLayout;
        layout->addLayout(buttons);
        btnClear = Button(buttons, QStringLiteral("btnClear"), QStringLiteral("Новая запись"),
                          [this] { ClearForNew(); });
        btnInsert = Button(buttons, QStringLiteral("btnInsert"), QStringLiteral("Сохранить как новую"),
                           [this] { Save(true); });
        btnUpdate = Button(buttons, QStringLiteral("btnUpdate"), QStringLiteral("Сохранить изменения"),
                           [this] { Save(false); });
        buttons->addStretch();
        btnPrior = Button(buttons, QStringLiteral("btnPrior"), QStringLiteral("Предыдущая"), [this] { Move(false); });
        btnNext = Button(buttons, QStringLiteral("btnNext"), QStringLiteral("Следующая"), [this] { Move(true); });
        btnClose = Button(buttons, QStringLiteral("btnClose"), QStringLiteral("Закрыть"), [this] { close(); });
    }

    // Shows the controller's frame, fresh for a new record or with the list's current row.
    void Attach(Tvclfredtrec *controller)
    {
        m_controller = controller;
        QWidget *frame = controller->GetFrame();
        if (frame != m_frame) {
            if (m_frame)
                m_frame->hide();
            m_frame = frame;
            if (frame) {
                if (frame->parentWidget() != this)
                    frame->setParent(this);
                m_body->addWidget(frame);
                WatchChanges(frame);
            }
        }
        if (m_frame)
            m_frame->show();
        setWindowTitle(controller->GetCaption());
        if (controller->IsAddMode())
            Drive([controller] { controller->ClearFields(); }, true);
        else
            Drive([controller] { controller->LoadRecord(); }, false);
    }

    // Shows the controller's record. Modal, the window runs over the window that is modal now
    // (a list opened as a picker, which is freed when it closes): the editor then takes input
    // while that window is open, and that window, with the list the editor moves through and
    // reloads, cannot close before the editor has. A record shown already is saved or dropped
    // as the user answers before another takes its place.
    void Open(Tvclfredtrec *controller, bool modal)
    {
        const auto toFront = [this] {
            show();
            raise();
            activateWindow();
        };
        if (isVisible()) {
            if (!MayDrop())
                return toFront();
            Attach(controller);
            if (m_running || !modal)
                return toFront();
            // A window shown beside the others turns modal only when shown anew.
            hide();
        } else {
            Attach(controller);
        }
        if (!modal)
            return toFront();
        QWidget *over = QApplication::activeModalWidget();
        if (over && over != this && over->windowHandle()) {
            // Kept above the window it was opened from.
            winId();
            windowHandle()->setTransientParent(over->windowHandle());
        }
        m_running = true;
        exec();
        m_running = false;
        if (windowHandle())
            windowHandle()->setTransientParent(nullptr);
    }

    bool Changed() const { return m_changed; }
    bool NewRecord() const { return m_newRecord; }

    QPushButton *btnClear, *btnInsert, *btnUpdate, *btnPrior, *btnNext, *btnClose;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!MayDrop()) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }
    // Esc: a dialog's reject, which need not pass through closeEvent.
    void reject() override
    {
        if (MayDrop())
            QDialog::reject();
    }

private:
    template <class F>
    QPushButton *Button(QHBoxLayout *row, const QString &name, const QString &caption, F handler)
    {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        row->addWidget(b);
        return b;
    }

    // Any change the user makes to a control of the frame. Only the signals of user edits
    // count: what the controller or the frame itself puts into the controls (loading a row,
    // an import, the window driving it) is not a change of the user's.
    void WatchChanges(QWidget *frame)
    {
        const auto mark = [this] {
            if (!m_driving)
                m_changed = true;
        };
        // Also the line edits inside editable combo boxes, spin boxes and date edits.
        for (auto *w : frame->findChildren<QLineEdit *>())
            connect(w, &QLineEdit::textEdited, this, mark);
        for (auto *w : frame->findChildren<QComboBox *>())
            connect(w, &QComboBox::activated, this, mark);
        for (auto *w : frame->findChildren<QAbstractButton *>())
            if (w->isCheckable())
                connect(w, &QAbstractButton::clicked, this, mark);
        // Setting a text from code leaves the document unmodified; typing modifies it.
        for (auto *w : frame->findChildren<QTextEdit *>())
            connect(w->document(), &QTextDocument::modificationChanged, this, [mark](bool on) {
                if (on)
                    mark();
            });
        for (auto *w : frame->findChildren<QPlainTextEdit *>())
            connect(w->document(), &QTextDocument::modificationChanged, this, [mark](bool on) {
                if (on)
                    mark();
            });
        // Date fields are line edits: typing, stepping and the calendar all tell textEdited.
        // Spin boxes stepped with the arrows, the keys or the wheel have the focus then.
        for (auto *w : frame->findChildren<QSpinBox *>())
            connect(w, &QSpinBox::valueChanged, this, [w, mark] {
                if (w->hasFocus())
                    mark();
            });
        for (auto *w : frame->findChildren<QDoubleSpinBox *>())
            connect(w, &QDoubleSpinBox::valueChanged, this, [w, mark] {
                if (w->hasFocus())
                    mark();
            });
    }

    // A text box tells of typing once, when its document turns modified: after a save or a
    // drive the documents start unmodified again, so that the next typing counts.
    void ForgetTyping()
    {
        if (!m_frame)
            return;
        for (auto *w : m_frame->findChildren<QTextEdit *>())
            w->document()->setModified(false);
        for (auto *w : m_frame->findChildren<QPlainTextEdit *>())
            w->document()->setModified(false);
    }

    template <class F>
    void Drive(F operation, bool newRecord)
    {
        m_driving = true;
        operation();
        m_driving = false;
        ForgetTyping();
        m_changed = false;
        m_newRecord = newRecord;
        btnUpdate->setEnabled(!newRecord);
    }

    // Unsaved changes are saved or dropped as the user answers; false when saving failed. A
    // date typed is taken first: one that is no date keeps the record shown, told.
    bool MayDrop()
    {
        if (!m_changed || !m_controller)
            return true;
        if (!AskYesNo(kAskSave)) {
            m_changed = false;
            // The controls go back to the stored row: a frame that asks for itself before
            // it moves on then finds nothing left to ask about.
            if (!m_newRecord) {
                Tvclfredtrec *c = m_controller;
                Drive([c] { c->LoadRecord(); }, false);
            }
            return true;
        }
        return Save(m_newRecord);
    }

    bool Save(bool asNew)
    {
        if (!m_controller)
            return false;
        Tvclfredtrec *c = m_controller;
        m_driving = true;
        const int done = asNew ? c->InsertData() : c->UpdateData();
        m_driving = false;
        if (done != 1)
            return false; // the controller has told why; the typed values stay
        ForgetTyping();
        m_changed = false;
        m_newRecord = false;
        btnUpdate->setEnabled(true);
        return true;
    }

    void ClearForNew()
    {
        if (!MayDrop())
            return;
        Tvclfredtrec *c = m_controller;
        if (c)
            Drive([c] { c->ClearFields(); }, true);
    }

    void Move(bool forward)
    {
        if (!MayDrop())
            return;
        Tvclfredtrec *c = m_controller;
        if (c)
            Drive([c, forward] { forward ? c->NextRecord() : c->PriorRecord(); }, false);
    }

    QVBoxLayout *m_body;
    QPointer<QWidget> m_frame;
    Tvclfredtrec *m_controller = nullptr;
    bool m_changed = false;
    bool m_newRecord = false;
    bool m_driving = false;
    bool m_running = false; // in its own modal run
};

// Every window the library made: none may outlive the library's code.
struct TWindows {
    QList<QPointer<TEditorWindow>> all;
    void DeleteAll()
    {
        for (const QPointer<TEditorWindow> &w : std::exchange(all, {}))
            delete w.data();
    }
    ~TWindows()
    {
        if (QCoreApplication::instance())
            DeleteAll();
    }
};
TWindows windows;

} // namespace

extern "C" {

Q_DECL_EXPORT void _FreeForms() { windows.DeleteAll(); }

Q_DECL_EXPORT QWidget *_CreateForm()
{
    auto *window = new TEditorWindow;
    windows.all << window;
    return window;
}

Q_DECL_EXPORT void _ShowForm(Tvclfredtrec *controller, bool flag)
{
    auto *window = controller ? dynamic_cast<TEditorWindow *>(controller->GetOwnerForm()) : nullptr;
    if (!window)
        return; // a controller made for another host
    // Asked for while a modal window is open: the request came from that window (nothing else
    // takes input then), so the editor runs modal over it.
    const QWidget *modal = QApplication::activeModalWidget();
    window->Open(controller, flag || (modal && modal != window));
}

} // extern "C"
