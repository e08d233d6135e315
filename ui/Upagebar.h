#pragma once
// What the bars of controls above the main windows' lists are built of: a row that folds its
// controls onto further lines when the window is narrow, so that none is out of reach, and a
// label that shows its whole text or, cut with an ellipsis, shows it whole in its tool tip.

#include <QLabel>
#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit TFlowLayout(QWidget *parent = nullptr);
    ~TFlowLayout() override;

    // A control on the current line, or at the start of the next one when it does not fit.
    void addItem(QLayoutItem *item) override;
    // A widget on a line of its own, as wide as the bar (a label of the current record).
    void AddLine(QWidget *widget);

    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    // A control shown, hidden or changed changes the bar's height for its width: the layout
    // holding the bar is told.
    void invalidate() override;

private:
    // Places the items in `rect` (or only measures, when `place` is false); the height used.
    int Arrange(const QRect &rect, bool place) const;
    int Gap() const;

    QList<QLayoutItem *> m_items;
    QList<QLayoutItem *> m_lines; // the items of AddLine
};

class TCutLabel : public QLabel {
    Q_OBJECT
public:
    explicit TCutLabel(const QString &text, QWidget *parent = nullptr);

    // The whole text does not fit the label's width: it shows cut, with an ellipsis.
    bool IsCut() const;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
