#include "Ustavrelapp.h"

#include "BusyCursor.h"
#include "Upassword.h"

#include <QGuiApplication>

#include "Dialogs.h"
#include "MessageBoxDialogs.h"

#include "Ucenvironment.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

void ShowException(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    dialogs::error(text);
}

TStavrelApplication::TStavrelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TStavrelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        const bool handled = QApplication::notify(receiver, event);
        if (m_mainWindow && receiver == m_mainWindow && event->type() == QEvent::Close
            && event->isAccepted())
            exit(0); // not quit(): that would ask the other windows first
        return handled;
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

namespace {

// Qt 6 asks for the file kinds of its file dialog ("Folder", "%1 File", "Drive") under a
// context its Russian translation does not have yet; the same texts stand translated under
// the file dialog's own context.
class TFileKindTranslator : public QTranslator {
public:
    TFileKindTranslator(const QTranslator *qt, QObject *parent) : QTranslator(parent), m_qt(qt) {}

    QString translate(const char *context, const char *source, const char *disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        return m_qt->translate("QFileDialog", source, disambiguation, n);
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator *m_qt;
};

} // namespace

bool LoadQtTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    app.installTranslator(new TFileKindTranslator(translator, &app));
    return true;
}

void UseRussianDates()
{
    // The file dialog writes dates in the system's time locale, read once from the environment;
    // LC_ALL, when set, decides everything and is left to the user.
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_TIME", "ru_RU.UTF-8");
    // Calendars and the other widgets take the default locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void UseRussianMessages()
{
    // libpq's own texts (a login refused, a connection lost), which the boxes show below the
    // program's, in Russian where the machine has the Russian locale; as above, LC_ALL is the user's.
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_MESSAGES", "ru_RU.UTF-8");
}

void SettleRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const uid_t me = geteuid();
    const passwd *user = getpwuid(me);
    const QString folder = QDir::tempPath() + QStringLiteral("/runtime-")
        + (user ? QString::fromLocal8Bit(user->pw_name) : QString::number(me));
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat made {};
    if (lstat(path.constData(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != me)
        return;
    if ((made.st_mode & 07777) != 0700 && chmod(path.constData(), 0700) != 0)
        return;
    qputenv("XDG_RUNTIME_DIR", path);
}

bool PrepareProgram(QCoreApplication &app)
{
    LoadQtTranslations(app);
    QString problem;
    if (!TCEnvironment::SettleProgramFolder(&problem)) {
        dialogs::error(problem);
        return false;
    }
    return true;
}

int RunMainWindow(TStavrelApplication &app, const MainWindowFactory &createMainWindow)
{
    try {
        std::unique_ptr<QWidget> mainWindow = createMainWindow();
        if (!mainWindow)
            return 0;
        app.SetMainWindow(mainWindow.get());
        mainWindow->show();
        app.exec();
        app.SetMainWindow(nullptr);
    } catch (...) {
        app.SetMainWindow(nullptr);
        ShowException(std::current_exception());
    }
    return 0;
}

int RunProgram(int argc, char **argv, const MainWindowFactory &createMainWindow)
{
    UseRussianDates();
    UseRussianMessages();
    SettleRuntimeFolder();
    TStavrelApplication app(argc, argv);
    dialogs::MessageBoxBackend boxes;
    dialogs::Backend *before = dialogs::install(&boxes);
    TDialogLoginPrompt loginDialog;
    TLoginPrompt *promptBefore = InstallLoginPrompt(&loginDialog);
    busy::install([](bool on) {
        if (on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
    const int result = PrepareProgram(app) ? RunMainWindow(app, createMainWindow) : 1;
    busy::install(nullptr);
    InstallLoginPrompt(promptBefore);
    dialogs::install(before);
    return result;
}
