#pragma once
// The form edit frame over the forms view: the form's template (read only), its state and the
// filler's note. Only a save of a listed form: forms are made by assigning templates to
// institutions, never here.

#include <QString>
#include <QWidget>

#include <memory>

class DataSet;
class QAction;
class QComboBox;
class QLineEdit;
class TCstavrel;
class Tconsts;
class Tshablons;
class Tvedinst;
class Tvformsxml;

class Tvfreformxml : public QWidget {
    Q_OBJECT
public:
    Tvfreformxml(QWidget *owner, Tvformsxml *table);
    ~Tvfreformxml() override;

    void SetListKeyField(const QString &name) { listKeyField = name; }
    void SetDataSet(DataSet *data) { list = data; }
    void SetRefreshAction(QAction *action) { refresh = action; }

    void ClearFields();
    // The controls into the table's edited values; an unknown state leaves the state as it was.
    void CollectValues();
    // Refused: 0 after the message.
    int InsertData();
    // 1 when written or nothing changed, else 0.
    int UpdateData();
    void LoadRecord();
    void NextRecord();
    void PriorRecord();
    void FillStatusList();

    QWidget *pedt = nullptr;
    QLineEdit *edtnmform = nullptr;
    QComboBox *cmbxstatus_ = nullptr;
    QLineEdit *edtaddinf = nullptr;

    static inline const QString kNoInsert = QStringLiteral("Только сохранение.\nВставка данных запрещена.");
    static inline const QString kNoStateId = QStringLiteral("Ошибка при определении идентификатора статуса формы!");
    static inline const QString kUpdated = QStringLiteral("Данные изменены.");
    static inline const QString kAskSave = QStringLiteral("Вы желаете сохранить изменения?");
    static inline const QString kNoData = QStringLiteral("Не удалось получить данные!");

private:
    void MoveTo(bool next);

    QString listKeyField;
    TCstavrel *db;
    Tvformsxml *table;
    DataSet *list = nullptr;
    QAction *refresh = nullptr;
    std::unique_ptr<Tconsts> consts;
    std::unique_ptr<Tshablons> templates;
    std::unique_ptr<Tvedinst> institutions;
};
