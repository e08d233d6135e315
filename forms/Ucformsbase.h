#pragma once
// What the two forms tables share (`formsxml`, read directly by Tformsxml and through
// `vformsxml` by Tvformsxml): a form is one template assigned to one institution, with its
// state (12 assigned, 13 filled workbook loaded, 14 "Заполнено") and the filler's note. The
// values document is never written by an insert or an update: only the loading of a filled
// workbook stores one.

#include "Ucei.h"

// The list frames of the forms tables are widget code, made by a hook the program installs
// for the table's name ("formsxml", "vformsxml"): made when `existing` is null. nullptr
// removes the hook.
using TFormsListHook = TMadeList (*)(QWidget *owner, Tdbtable *table, Tvclfrviewsp *existing);
void SetFormsListHook(const QString &table, TFormsListHook hook);
TFormsListHook FormsListHook(const QString &table);

// What the editor hook of a forms or templates table is handed: the list, its key, the add
// flag, the reload action and the editor's caption.
TEditorSetup FormsEditorSetup(const QString &caption, DataSet *list, const QString &keyColumn, bool insert,
                              QAction *reload);

class TFormsBase : public TStandardTable {
public:
    // The column order both forms classes begin with.
    enum FormColumn { Idshablon, Filexml, Idei, Addinf, Dtmchange, Idstate };

    // The standard cleaning; an empty values document becomes "NULL".
    void NormalizeValues() override;
    // The form edit frame, through the editor hook installed for the table's name.
    void ShowEditor(DataSet *list, const QString &keyColumn, bool insert, QAction *reload) override;
    // The forms list frame, through the forms list hook of the table's name.
    void ShowList() override;

    // 0 the column name, 1 its caption, 2 its current value, 3 the table name, "." and the
    // column name; else "error". The institution's caption is empty.
    QString GetIdshablon(int what) const { return ColumnInfo(Idshablon, what); }
    QString GetIdei(int what) const { return what == 1 ? QString() : ColumnInfo(Idei, what); }
    QString GetAddinf(int what) const { return ColumnInfo(Addinf, what); }
    QString GetDtmchange(int what) const { return ColumnInfo(Dtmchange, what); }
    QString GetIdstate(int what) const { return ColumnInfo(Idstate, what); }
    void SetIdshablon(const QString &value) { SetEdited(Idshablon, value); }
    void SetIdei(const QString &value) { SetEdited(Idei, value); }
    void SetIdstate(const QString &value) { SetEdited(Idstate, value); }
    void SetAddinf(const QString &value) { SetEdited(Addinf, value); }

    static inline const QString kSequence = QStringLiteral("formsxml_id_seq");
    static inline const QString kWriteTable = QStringLiteral("formsxml");
    static inline const QString kAssigned = QStringLiteral("12");
    static inline const QString kLoaded = QStringLiteral("13");
    static inline const QString kFull = QStringLiteral("14");
    static inline const QString kNoTemplate = QStringLiteral("Пустое значение ид. шаблона!");
    static inline const QString kNoInstitution = QStringLiteral("Пустое значение ид. учреждения!");
    static inline const QString kNoState = QStringLiteral("Пустое значение ид. состояния!");
    static inline const QString kReadCaption = QStringLiteral("Не удалось прочитать запись из таблицы ОУ");
    static inline const QString kIdentifyCaption = QStringLiteral("Не удалось прочитать запись из таблицы ОУ!");
    static inline const QString kEditorCaption = QStringLiteral("Редактирование таблицы форм");

protected:
    TFormsBase(TCstavrel *db, const TTableDescription &description);
    ~TFormsBase() override;

    // The form columns of a description; IsChanged compares the template and the institution
    // only when `idsCompared`. The institution's column carries the caption of its message,
    // so that a refused id names it; its accessor answers the empty caption.
    static QList<TColumn> FormColumns(bool idsCompared);
};
