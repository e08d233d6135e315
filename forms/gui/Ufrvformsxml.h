#pragma once
// The forms list frames. Tvfrvformsxml: the forms of the view `vformsxml` in a list frame,
// filtered by form state (the chosen state kept in the settings file), with the three steps
// of a form as commands (open its workbook, load the filled workbook back, mark it
// "Заполнено") and the summary over the listed forms of the current row's template. Commands
// that need a current row are disabled while the list is empty.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class TCstavrel;
class Tconsts;
class Tdbtable;
class Tformsxml;
class Tfrvtbl;
class Tvformsxml;
class TVSQL;

class Tvfrvformsxml : public QWidget {
    Q_OBJECT
public:
    // owner: the list host's window; table: the forms view table, not owned.
    Tvfrvformsxml(QWidget *owner, Tvformsxml *table);
    ~Tvfrvformsxml() override;

    // The state filter applied, then the list reloaded.
    void RefreshList();

    void AViewEditExecute();
    void ALoadFileExecute();
    void ASetFullExecute();
    void ASborkaExecute();
    void AFilterStatusExecute();

    // Asks for the filled workbook to load, offered under `filter` ("name|pattern") in
    // `folder`; false when cancelled. Tests script it.
    std::function<bool(const QString &filter, const QString &folder, QString &file)> chooseFile;

    QWidget *Panel10 = nullptr;
    QLabel *Label7 = nullptr;
    QComboBox *cmbxfstxml = nullptr;
    QFrame *ToolBar1 = nullptr;
    QWidget *Panel4 = nullptr;
    QAction *AViewEdit = nullptr, *ALoadFile = nullptr, *ASetFull = nullptr, *ASborka = nullptr,
            *AEmail = nullptr, *AFilterStatus = nullptr;
    Tfrvtbl *frvformxml = nullptr;

    static inline const QString kIndexKey = QStringLiteral("vfrvformsxml_cmbxfstxml_itemindex");
    static inline const QString kAll = QStringLiteral("Все");
    static inline const QString kNoState =
        QStringLiteral("Ошибка определения статуса формы для проведения фильтрации");
    static inline const QString kFileTitle = QStringLiteral("Выбор файла для загрузки в базу данных");

private:
    void ApplyStatusFilter();
    void FillStatusList();
    void LoadStatusIndex();
    // The current row's form id; empty on an empty list.
    QString CurrentId() const;
    void Reload();
    // Enables the commands that need a current row only when there is one.
    void UpdateActions();

    Tvformsxml *table;
    TCstavrel *db;
    TVSQL *view = nullptr;
    std::unique_ptr<Tconsts> consts;
};

// The list frame of the forms table itself: its list in a list frame that browses and edits,
// under a toolbar whose buttons do nothing. No screen of the programs opens it.
class Tfrvformsxml : public QWidget {
    Q_OBJECT
public:
    // owner: the list host's window; table: the forms table, not owned.
    Tfrvformsxml(QWidget *owner, Tformsxml *table);
    ~Tfrvformsxml() override;

    // Reloads the list.
    void RefreshList();

    QFrame *ToolBar1 = nullptr;
    QWidget *Panel4 = nullptr;
    Tfrvtbl *frformxml = nullptr;

private:
    TCstavrel *db;
};
