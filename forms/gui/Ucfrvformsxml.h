#pragma once
// The list controller of the forms list frame, which the list host drives; the forms view
// table makes it once through the hook InstallFormsList installs.

#include "Ufrvformsxml.h"
#include "Uvclfrviewsp.h"

#include <QPointer>
#include <QString>

class TCvfrvformsxml : public Tvclfrviewsp {
public:
    TCvfrvformsxml(QWidget *owner, Tvformsxml *table);
    ~TCvfrvformsxml() override;

    QString GetCaption() override { return kCaption; }
    QString GetFrameName() override { return kFrameName; }
    QWidget *GetFrame() override { return frame; }
    void Refresh() override;

    Tvfrvformsxml *Frame() const { return frame; }

    static inline const QString kFrameName = QStringLiteral("vframe_vformsxml");
    static inline const QString kCaption = QStringLiteral("Просмотр имеюшихся форм в базе данных");

private:
    QPointer<Tvfrvformsxml> frame;
};

// Lets the forms view table show its list frame: the programs call this once at start.
void InstallFormsList();
