#pragma once
// The list controller of the worker list frame, which the list host drives; both worker tables
// make it once through the hook InstallWorkerList installs.

#include "Ufrvvtch.h"
#include "Uvclfrviewsp.h"

#include <QPointer>
#include <QString>

class Tdbtable;

class TCfrvvtch : public Tvclfrviewsp {
public:
    TCfrvvtch(QWidget *owner, Tdbtable *table);
    ~TCfrvvtch() override;

    void SetCaption(const QString &text) { caption = text; }

    QString GetCaption() override { return caption; }
    QString GetFrameName() override { return kFrameName; }
    QWidget *GetFrame() override { return frame; }
    void Refresh() override;

    Tfrvvtch *Frame() const { return frame; }

    static inline const QString kFrameName = QStringLiteral("frame_vteacher");
    static inline const QString kDefaultCaption = QStringLiteral("Просмотр работников");

private:
    QPointer<Tfrvvtch> frame;
    QString caption = kDefaultCaption;
};

// Lets the worker tables show their list frame: the programs call this once at start.
void InstallWorkerList();
