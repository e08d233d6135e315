#pragma once
// "О программе": who may use the program and who holds the rights to it.

#include <QDialog>

class QLabel;

class Tflicence : public QDialog {
    Q_OBJECT
public:
    explicit Tflicence(QWidget *owner);

    QLabel *StaticText1;
};

// The window's fixed text.
QString LicenceText();
