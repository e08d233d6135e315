#pragma once
// The list controllers of the forms list frames, which the list host drives: TCvfrvformsxml
// for the forms view, TCfrvformsxml for the forms table itself. Each table makes its own once
// through the hook InstallFormsList installs.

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

class TCfrvformsxml : public Tvclfrviewsp {
public:
    TCfrvformsxml(QWidget *owner, Tformsxml *table);
    ~TCfrvformsxml() override;

    QString GetCaption() override { return TCvfrvformsxml::kCaption; }
    QString GetFrameName() override { return kFrameName; }
    QWidget *GetFrame() override { return frame; }
    void Refresh() override;

    Tfrvformsxml *Frame() const { return frame; }

    static inline const QString kFrameName = QStringLiteral("frame_vformsxml");

private:
    QPointer<Tfrvformsxml> frame;
};

// Lets the forms tables show their list frames: the programs call this once at start.
void InstallFormsList();
