#include "Ulicence.h"

#include <QLabel>
#include <QVBoxLayout>

QString LicenceText()
{
    return QStringLiteral("\n\n\n"
                          "      Программа распространяется бесплатно и без\n"
                          "   ограничений среди образовательных учреждений области.\n"
                          "\n"
                          "      Все права на программу принадлежат\n"
                          "   органу управления образованием области.");
}

Tflicence::Tflicence(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("flicence"));
    setWindowTitle(QStringLiteral("О программе"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setFixedSize(319, 175);

    StaticText1 = new QLabel(LicenceText(), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StaticText1);
}
