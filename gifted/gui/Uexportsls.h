#pragma once
// The export dialog: the academic year and the folder for "export.sls", checked on "Ok" and
// remembered in the settings file (section "fexpsls") for the next export. Closing the
// window leaves without exporting.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QFrame;
class TEnvstavrel;

class Tfexpsls : public QDialog {
    Q_OBJECT
public:
    static inline const QString kSection = QStringLiteral("fexpsls");
    static inline const QString kYearKey = QStringLiteral("year");
    static inline const QString kDirKey = QStringLiteral("dir");
    static inline const QString kNoYear = QStringLiteral("Не указан учебный год!");
    static inline const QString kWrongYear = QStringLiteral("Не правильно указан учебный год!");
    static inline const QString kNoFolder = QStringLiteral("Не указан каталог выгрузки!");
    static constexpr int kMaxHeight = 293;

    Tfexpsls(QWidget *owner, TEnvstavrel *env);
    ~Tfexpsls() override;

    // The year as typed.
    QString YearText() const;

    QFrame *Panel1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *edtac = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edtdirout = nullptr;
    QToolButton *btndirout = nullptr;
    QFrame *Panel3 = nullptr;
    QPushButton *JvXPButton1 = nullptr;

    TEnvstavrel *env;
    QString expyear;
    QString expdir;
    bool accepted = false;

public slots:
    void FormCreate();
    void JvXPButton1Click();
    void ChooseFolder();
};
