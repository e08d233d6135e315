/*
 * A small frameless progress bar that stays on top of the window it is centred over. Long-running
 * code calls Step() as it goes, which repaints at limited intervals, and Finish() to set the last
 * position.
 */
#include "Ufrprogress.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

Tfprgrs::Tfprgrs(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fprgrs"));
    setWindowTitle(QStringLiteral("progress"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    prb = new QProgressBar(this);
    prb->setObjectName(QStringLiteral("prb"));
    layout->addWidget(prb);
    resize(267, 20);
}

void Tfprgrs::Step(int position)
{
    // Calls closer together than kStepMs are dropped whole, position included. An invalid timer
    // lets the first call through.
    if (m_sinceStep.isValid() && m_sinceStep.elapsed() < kStepMs)
        return;
    m_sinceStep.start();
    prb->setValue(position);
    // Lets the bar repaint during the work, while clicks and keys wait so they cannot start
    // something in the middle of it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tfprgrs::Finish(int position)
{
    prb->setValue(position);
    // Makes the first Step() of the next run show at once.
    m_sinceStep.invalidate();
}

void Tfprgrs::showEvent(QShowEvent *event)
{
    // Centred on the main window (the owner, else the active window, else the screen).
    QWidget *over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    const QRect area = over && over != this ? over->frameGeometry()
                                            : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid())
        move(area.center() - rect().center());
    QWidget::showEvent(event);
}
