#pragma once
// The grid's column choice: one check box per column; at least one column stays shown.

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QDialogButtonBox;

class TColumnChoice : public QDialog {
    Q_OBJECT
public:
    TColumnChoice(const QStringList &titles, const QList<bool> &shown, QWidget *parent = nullptr);

    QList<bool> Shown() const;
    QList<QCheckBox *> Boxes() const { return m_boxes; }

    static inline const QString kTitle = QStringLiteral("Выбор столбцов");

private:
    void UpdateOk();

    QList<QCheckBox *> m_boxes;
    QDialogButtonBox *m_buttons;
};
