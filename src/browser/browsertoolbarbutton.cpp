/*
 * Draws one toolbar button's image at a DPI-scaled size, switches the cursor on hover, and emits
 * clicked() on a mouse release inside the button.
 */
#include "browsertoolbarbutton.h"

#include "browser/browsertoolbar.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>

Q_LOGGING_CATEGORY(lcBrowserToolbarButton, "BrowserToolbarButton", QtWarningMsg)

namespace {

// The image square at 96 DPI and the margins around it.
const qreal ImageSide = 13.0;
const qreal ImageLeft = 5.0;
const qreal ImageTop = 2.0;
const qreal ExtraWidth = 10.0;
const qreal ExtraHeight = 4.0;
// A disabled button is drawn faded.
const qreal DisabledOpacity = 0.35;

} // namespace

BrowserToolbarButton::BrowserToolbarButton(const QString &name, QWidget *parent)
    : QLabel(parent), image_(QStringLiteral(":/images/") + name)
{
    setObjectName(name);
    if (image_.isNull())
        qCWarning(lcBrowserToolbarButton) << "no image for button" << name;
    // Only the image side scales, not the margins. At scale 1.5 the side is 19.5, so the fixed
    // size is int(29.5) by int(23.5) = 29 by 23.
    const qreal scale = BrowserToolbar::scale();
    const qreal side = ImageSide * scale;
    imageRect_ = QRectF(ImageLeft, ImageTop, side, side);
    setFixedSize(int(side + ExtraWidth), int(side + ExtraHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrowserToolbarButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QLabel::enterEvent(event);
}

void BrowserToolbarButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QLabel::leaveEvent(event);
}

void BrowserToolbarButton::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A release outside the button, after dragging off it, emits nothing, so the press is
    // cancelled.
    if (rect().contains(event->pos()))
        emit clicked();
}

void BrowserToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(DisabledOpacity);
    // The whole pixmap is scaled into the square, smoothed by the render hint set above.
    painter.drawPixmap(imageRect_, image_, QRectF(image_.rect()));
}
