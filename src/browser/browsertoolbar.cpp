/*
 * Builds the toolbar's row of widgets and turns each button's clicked() into a toolbar signal.
 * setup() creates every child, so until it runs the setters do nothing and title() is empty. The
 * SSL state picks which one of three image buttons is visible. The height and every button's size
 * come from scale(), which reads the screen's DPI once and keeps it in file-level statics that
 * tests can override.
 */
#include "browsertoolbar.h"

#include "browser/browsertoolbarbutton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>

Q_LOGGING_CATEGORY(lcBrowserToolbar, "BrowserToolbar", QtWarningMsg)

namespace {

// Scale example: a screen at 144 logical DPI gives 144 / 96 = 1.5, so the toolbar is 30 * 1.5 = 45
// pixels high.
const qreal BaseDpi = 96.0;
const qreal BaseHeight = 30.0;

// Zero in screenScale means the screen has not been read yet. A positive testScale takes
// precedence over it.
qreal screenScale = 0.0;
qreal testScale = 0.0;

} // namespace

BrowserToolbar::BrowserToolbar(QWidget *parent)
    : QWidget(parent), background_(QStringLiteral(":/images/toolbar_background"))
{
    // The views below take every spare pixel; the toolbar keeps its height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

qreal BrowserToolbar::scale()
{
    if (testScale > 0.0)
        return testScale;
    // The screen is read at the first call only, so later DPI changes or moves to another screen
    // are not seen.
    if (screenScale <= 0.0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a primary screen the scale is 1.0.
        screenScale = screen ? screen->logicalDotsPerInch() / BaseDpi : 1.0;
        // A non-positive DPI would give a zero-height toolbar and would make every call read the
        // screen again, so the scale falls back to 1.0.
        if (screenScale <= 0.0)
            screenScale = 1.0;
    }
    return screenScale;
}

void BrowserToolbar::setScaleForTesting(qreal scale)
{
    // Zero or a negative value disables the override, and scale() returns the cached screen value
    // again.
    testScale = scale;
}

bool BrowserToolbar::setup()
{
    qCDebug(lcBrowserToolbar) << "BrowserToolbar::setup";
    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);

    // The spacer takes the free width, which pushes Lumeo, refresh, minimize and close to the
    // right edge. The addWidget order below is the left-to-right order.
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setAttribute(Qt::WA_TranslucentBackground);
    // Plain text, so a title that contains markup is shown as typed instead of being rendered.
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(
        QStringLiteral("font-family: 'Segoe UI', Times, serif; font-weight: bold; "
                       "margin: 2px 5px 2px 0; color: white;"));
    // A long title is cut rather than widening the window.
    title_->setMinimumWidth(1);

    // Each name selects the image ":/images/<name>" and also becomes the button's object name.
    back_ = new BrowserToolbarButton(QStringLiteral("back"), this);
    forward_ = new BrowserToolbarButton(QStringLiteral("forward"), this);
    padlock_ = new BrowserToolbarButton(QStringLiteral("toolbar_padlock"), this);
    partial_ = new BrowserToolbarButton(QStringLiteral("ssl_partial"), this);
    none_ = new BrowserToolbarButton(QStringLiteral("ssl_none"), this);
    refresh_ = new BrowserToolbarButton(QStringLiteral("toolbar_refresh"), this);
    minimize_ = new BrowserToolbarButton(QStringLiteral("toolbar_minimize"), this);
    close_ = new BrowserToolbarButton(QStringLiteral("toolbar_close"), this);
    lumeo_ = new BrowserToolbarButton(QStringLiteral("lumeo/lumeo.png"), this);
    // Lumeo's image name includes a folder, so its object name is set to plain "lumeo" instead of
    // the path.
    lumeo_->setObjectName(QStringLiteral("lumeo"));

    back_->setToolTip(tr("Back"));
    forward_->setToolTip(tr("Forward"));
    padlock_->setToolTip(tr("Secure connection"));
    partial_->setToolTip(tr("Secure connection with insecure content"));
    none_->setToolTip(tr("Connection not secure"));
    refresh_->setToolTip(tr("Refresh"));
    minimize_->setToolTip(tr("Minimize"));
    close_->setToolTip(tr("Close"));
    lumeo_->setToolTip(tr("Lumeo: save the sign-on for this page"));

    connect(back_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::back);
    connect(forward_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::forward);
    // Padlock and partial both ask for certificate details; none_ has no connection, so clicking
    // it does nothing.
    connect(padlock_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::certificateDetails);
    connect(partial_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::certificateDetails);
    connect(refresh_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::refresh);
    connect(minimize_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::minimize);
    connect(close_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::closeClicked);
    connect(lumeo_, &BrowserToolbarButton::clicked, this, &BrowserToolbar::lumeo);

    layout_->addWidget(back_);
    layout_->addWidget(forward_);
    layout_->addWidget(padlock_);
    layout_->addWidget(partial_);
    layout_->addWidget(none_);
    layout_->addWidget(title_);
    layout_->addWidget(spacer);
    layout_->addWidget(lumeo_);
    layout_->addWidget(refresh_);
    layout_->addWidget(minimize_);
    layout_->addWidget(close_);

    // The starting state is the same as setSslStatus(0): only none_ is visible.
    padlock_->hide();
    partial_->hide();
    return true;
}

void BrowserToolbar::setWindowButtonsEnabled(bool enabled)
{
    // All buttons are created together in setup(), so checking close_ alone covers minimize_ too.
    if (!close_)
        return;
    close_->setEnabled(enabled);
    minimize_->setEnabled(enabled);
}

void BrowserToolbar::setSslStatus(int status)
{
    if (!padlock_)
        return;
    // Example: status 1 shows partial_ and hides the other two; a value outside 0..2 hides all
    // three.
    padlock_->setVisible(status == 2);
    partial_->setVisible(status == 1);
    none_->setVisible(status == 0);
}

void BrowserToolbar::setTitle(const QString &title)
{
    if (title_)
        title_->setText(title);
}

QString BrowserToolbar::title() const
{
    return title_ ? title_->text() : QString();
}

QSize BrowserToolbar::sizeHint() const
{
    // The width follows the parent, so the toolbar spans the window. The height truncates: a scale
    // of 1.25 gives int(37.5) = 37 pixels.
    const int width = parentWidget() ? parentWidget()->width() : QWidget::sizeHint().width();
    return QSize(width, int(BaseHeight * scale()));
}

void BrowserToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The background pixmap is stretched over the whole widget; a missing image draws nothing.
    painter.drawPixmap(rect(), background_);
}
