#pragma once
// The templates of the data-collection forms (`shablonsxls`): a workbook kept compressed in
// the database with its bare file name, a note and a deadline. Short-lived objects read a
// template's record and bring its workbook in and out; the main window works through the
// view class Tvshablons. The table has no list frame of its own.

#include "Ucshablonsbase.h"
#include "Uformsbook.h"

class Tshablons : public TShablonsBase {
    Q_GADGET
public:
    enum Column { Nameshablon, Filexls, Filename, Addinf, Dtmchange, Dodate };
    Q_ENUM(Column)

    explicit Tshablons(TCstavrel *db);
    ~Tshablons() override;

    // Mode 0: every template with its file name, note, change time and deadline.
    void PrepareView(qint16 mode) override;

    // The codes document of template `templateId`, rebuilt from its stored workbook: in
    // `folder` when given, else in the tmp folder. The path, or empty after a message (the
    // template cannot be read, or a code names no known operation).
    QString ShablonCodesXml(const QString &templateId, const QString &folder);
    // The stored workbook of the record read last, extracted into the tmp folder with its
    // name and stored file name for the workbook engine; an empty path after a message.
    formsdoc::TTemplateFile ExtractTemplate();

    static const TTableDescription &Description();
};
