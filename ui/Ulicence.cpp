#include "Ulicence.h"

#include "StavrelVersion.h"

#include <QLabel>
#include <QVBoxLayout>

QString LicenceText()
{
    // Paragraphs without line breaks of their own: the label wraps them at its width, so no
    // line ends after a word or two whatever the font.
    return QStringLiteral("\n\n\n"
                          "   Программа распространяется бесплатно и без ограничений среди образовательных "
                          "учреждений области.\n"
                          "\n"
                          "   Все права на программу принадлежат органу управления образованием области.\n"
                          "\n"
                          "   Версия " STAVREL_VERSION);
}

Tflicence::Tflicence(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("flicence"));
    setWindowTitle(QStringLiteral("О программе"));
    setFont(QFont(QStringLiteral("Tahoma")));

    StaticText1 = new QLabel(LicenceText(), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setWordWrap(true);
    StaticText1->setMargin(6);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StaticText1);
    // The design's width; as high as the wrapped text needs, and no lower than the design.
    setFixedSize(kWidth, qMax(kHeight, layout->totalHeightForWidth(kWidth)));
}
