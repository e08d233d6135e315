#pragma once
// "О программе": who may use the program, who holds the rights to it, and its version.

#include <QDialog>

class QLabel;

class Tflicence : public QDialog {
    Q_OBJECT
public:
    explicit Tflicence(QWidget *owner);

    QLabel *StaticText1;
    static constexpr int kWidth = 319, kHeight = 175;
};

// The window's fixed text.
QString LicenceText();
