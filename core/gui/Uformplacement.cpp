#include "Uformplacement.h"

#include "Ucenvironment.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const QString kPlaceOnShow = QStringLiteral("placeOnShow");

// Places a window once more as it shows: a window not shown has no frame known yet, and is
// brought inside by its inside alone.
class TPlaceOnShow final : public QObject {
public:
    explicit TPlaceOnShow(QWidget *form) : QObject(form)
    {
        setObjectName(kPlaceOnShow);
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            setObjectName(QString());
            deleteLater();
            KeepInsideScreen(static_cast<QWidget *>(watched));
        }
        return false;
    }
};

} // namespace

// Client size and position, as the placement was always kept.
void SaveFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix)
{
    if (form)
        env.SavePlacement(form->objectName(), suffix, QRect(form->pos(), form->size()));
}

void LoadFormPlacement(const TCEnvironment &env, QWidget *form, const QString &suffix)
{
    if (!form)
        return;
    const QRect placement =
        env.LoadPlacement(form->objectName(), suffix, QRect(form->pos(), form->size()));
    form->resize(placement.size());
    form->move(placement.topLeft());
    // A place kept from a larger screen, or dragged half off this one, opens in sight.
    KeepInsideScreen(form);
}

void KeepInsideScreen(QWidget *form)
{
    if (!form)
        return;
    if (!form->isVisible() && !form->findChild<QObject *>(kPlaceOnShow, Qt::FindDirectChildrenOnly))
        new TPlaceOnShow(form);
    // The minimum size its controls ask for is known only once its layout has run.
    if (form->layout())
        form->layout()->activate();
    // A shown window has its frame around it (the place is the frame's, the size the inside's).
    const QMargins margins = form->windowHandle() ? form->windowHandle()->frameMargins() : QMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect placed(form->pos(), form->size() + frame);
    const QScreen *screen = QGuiApplication::screenAt(placed.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size = form->size().boundedTo(room.size() - frame).expandedTo(form->minimumSize());
    const QSize outer = size + frame;
    const int x = std::clamp(placed.x(), room.left(), std::max(room.left(), room.x() + room.width() - outer.width()));
    const int y = std::clamp(placed.y(), room.top(), std::max(room.top(), room.y() + room.height() - outer.height()));
    if (size != form->size())
        form->resize(size);
    if (QPoint(x, y) != placed.topLeft())
        form->move(x, y);
}
