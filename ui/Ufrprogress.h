#pragma once
// The progress window of long jobs: a bare progress bar, without border, on top of the other
// windows. The job sets the bar's minimum, maximum and position itself and shows, hides and
// deletes the window.

#include <QElapsedTimer>
#include <QWidget>

class QProgressBar;

class Tfprgrs : public QWidget {
    Q_OBJECT
public:
    explicit Tfprgrs(QWidget *owner);

    QProgressBar *prb;

    // For a job of many small steps: moves the bar to `position` and lets the windows repaint
    // (taking no input), at most every kStepMs. Moving the bar and processing events for every
    // row of an export took longer than writing the rows. Finish() shows the last position.
    void Step(int position);
    void Finish(int position);
    static constexpr int kStepMs = 50;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QElapsedTimer m_sinceStep;
};
