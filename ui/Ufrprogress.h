#pragma once
// The progress window of long jobs: a bare progress bar, without border, on top of the other
// windows. The job sets the bar's minimum, maximum and position itself and shows, hides and
// deletes the window.

#include <QWidget>

class QProgressBar;

class Tfprgrs : public QWidget {
    Q_OBJECT
public:
    explicit Tfprgrs(QWidget *owner);

    QProgressBar *prb;

protected:
    void showEvent(QShowEvent *event) override;
};
