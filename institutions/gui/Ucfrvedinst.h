#pragma once
// The list controller of the institutions list frame, which the list host drives; the
// institutions table makes it once through the hook InstallInstitutionList installs.

#include "Ufrvedinst.h"
#include "Uvclfrviewsp.h"

#include <QPointer>
#include <QString>

class Tdbtable;

class TCfrvedinst : public Tvclfrviewsp {
public:
    TCfrvedinst(QWidget *owner, Tdbtable *table);
    ~TCfrvedinst() override;

    void SetCaption(const QString &text) { caption = text; }

    QString GetCaption() override { return caption; }
    QString GetFrameName() override { return kFrameName; }
    QWidget *GetFrame() override { return frame; }
    void Refresh() override;

    Tfrvedinst *Frame() const { return frame; }

    static inline const QString kFrameName = QStringLiteral("frame_vedinst");
    static inline const QString kDefaultCaption = QStringLiteral("Просмотр ОУ Республики в базе данных");

private:
    QPointer<Tfrvedinst> frame;
    QString caption = kDefaultCaption;
};

// Lets the institutions table show its list frame: the programs call this once at start.
void InstallInstitutionList();
