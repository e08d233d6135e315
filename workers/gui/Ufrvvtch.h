#pragma once
// The worker list window's frame: a strip with the academic-years box and, filling the rest,
// the list frame bound read-only to the table's list definition, which the frame shares with
// its table under a settings section of its own ("fvvtch_" + table name). The years box only
// keeps its text between runs: it filters nothing.

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSpinBox;
class QToolBar;
class QToolButton;
class TCstavrel;
class Tdbtable;
class Tfrvtbl;
class TVSQL;

class Tfrvvtch : public QWidget {
    Q_OBJECT
public:
    // owner: the list host's window; table: any table with a list definition, not owned.
    Tfrvvtch(QWidget *owner, Tdbtable *table);
    ~Tfrvvtch() override;

    // Runs the list's reload; false when there is no list to reload.
    bool ReloadList();
    // The years text, section "positions", key "frvvtch_edtfwrya_text".
    void LoadYears();
    void SaveYears();

    QWidget *Panel6 = nullptr;
    QWidget *Panel9 = nullptr;
    QLabel *lfya = nullptr;
    QLineEdit *edtfwrya = nullptr;
    QSpinBox *udfwryear = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton23 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QWidget *Panel4 = nullptr;
    // Null when the table had no list definition.
    Tfrvtbl *frvtbl = nullptr;

    static inline const QString kYearsHint = QStringLiteral("Пример: 2009-2010, или 2007-2011");

private:
    void BuildStrip();
    QString YearsKey() const;

    TCstavrel *db;
    TVSQL *view = nullptr;
    // Kept apart from the table: the window may go after the table has gone.
    QString settingsFile;
};
