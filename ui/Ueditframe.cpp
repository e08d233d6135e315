#include "Ueditframe.h"

#include <QFont>
#include <QVBoxLayout>
#include <QWidget>

QWidget *MakeEditFrameShell(QWidget *frame, const QString &name, const QSize &size)
{
    frame->setObjectName(name);
    frame->resize(size);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(16);
    frame->setFont(f);
    auto *outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *pedt = new QWidget(frame);
    pedt->setObjectName(QStringLiteral("pedt"));
    outer->addWidget(pedt);
    return pedt;
}
