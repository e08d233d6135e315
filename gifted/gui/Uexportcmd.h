#pragma once
// The export command of the list of the user's institutions: the export dialog, then the
// writer over the rows the list holds. While it runs the list's grid is disabled and Busy()
// is true: the window disables what could free the lists or the connection and refuses to
// close (busyChanged tells it when).

#include <QObject>
#include <QString>
#include <functional>

class DataSet;
class QWidget;
class TCstavrel;
class TEnvstavrel;
class Tfexpsls;

class TExportCommand : public QObject {
    Q_OBJECT
public:
    static inline const QString kFormError = QStringLiteral("Ошибка при создании формы!");

    explicit TExportCommand(QObject *parent = nullptr);
    ~TExportCommand() override;

    // The list and its columns of id, institution name and district.
    struct Source {
        DataSet *institutions = nullptr;
        QString idColumn;
        QString nameColumn;
        QString regionColumn;
    };

    // Asks for the year and folder, then exports. False when the dialog was left, when the
    // command is running already, or when the export failed.
    bool Execute(TEnvstavrel *env, TCstavrel *db, const Source &source, QWidget *grid);

    bool Busy() const { return m_busy; }
    // Status texts of the writer (panel 0..2).
    std::function<void(int panel, const QString &text)> onProgress;
    // Shows the dialog modally; tests replace it.
    std::function<void(Tfexpsls &)> showDialog;

signals:
    void busyChanged(bool busy);

private:
    bool m_busy = false;
};
