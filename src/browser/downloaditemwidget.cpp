/*
 * Shows one download's path, progress bar and status line. The widget is fed by the
 * DownloadHandler's received and completed signals and by a one-second timer that refreshes the
 * estimate of the remaining time. A handler that is already finished when the widget is created
 * gets its final status at once. Status texts are UiStrings format strings with printf-style
 * placeholders, filled in by formatted(), with sizes and rates from sizeText().
 */
#include "browser/downloaditemwidget.h"

#include "browser/downloadhandler.h"
#include "platform/uistrings.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDownloadItemWidget, "DownloadItemWidget", QtWarningMsg)

namespace {

const int EtaIntervalMs = 1000;

} // namespace

DownloadItemWidget::DownloadItemWidget(DownloadHandler *handler, QWidget *parent)
    : QWidget(parent), handler_(handler)
{
    auto *layout = new QVBoxLayout(this);
    name_ = new QLabel(handler ? handler->targetPath() : QString(), this);
    name_->setObjectName(QStringLiteral("downloadName"));
    name_->setTextFormat(Qt::PlainText);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("downloadProgress"));
    // A content length of -1 means the length is unknown. A 0..0 range turns the bar into a busy
    // indicator until received() learns the length.
    progressBar_->setRange(0, handler && handler->contentLength() == -1 ? 0 : 100);
    progressBar_->setValue(0);
    progressBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    progressBar_->setMinimumWidth(300);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("downloadStatus"));
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(name_);
    layout->addWidget(progressBar_);
    layout->addWidget(status_);

    if (handler && !handler->isCompleted()) {
        timer_ = new QTimer(this);
        timer_->setInterval(EtaIntervalMs);
        connect(timer_, &QTimer::timeout, this, &DownloadItemWidget::updateEta);
        timer_->start();
        connect(handler, &DownloadHandler::received, this, &DownloadItemWidget::received);
        connect(handler, &DownloadHandler::completed, this, &DownloadItemWidget::completed);
        elapsed_.start();
    } else {
        // Cancelled and failed downloads both take the cancelled branch. A null handler ends up in
        // "Finished" with 0 bytes.
        completed(handler && (handler->isCancelled() || handler->isFailed()));
    }
}

QString DownloadItemWidget::statusText() const
{
    return status_->text();
}

QString DownloadItemWidget::nameText() const
{
    return name_->text();
}

// The thresholds are strict and the division truncates: 1048576 bytes shows "1024 Kb", 1048577
// shows "1 Mb", and 1536 shows "1 Kb".
QString DownloadItemWidget::sizeText(qint64 bytes)
{
    if (bytes > 1073741824)
        return QStringLiteral("%1 Gb").arg(bytes / 1073741824);
    if (bytes > 1048576)
        return QStringLiteral("%1 Mb").arg(bytes / 1048576);
    if (bytes > 1024)
        return QStringLiteral("%1 Kb").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Each %s, %i or %d takes the next argument in order, and %% gives a single %. Any other % and a
// trailing lone % are copied as they are. A missing argument becomes an empty string through
// QStringList::value. For example, "%s of %d%%" with {"a","5"} gives "a of 5%".
QString DownloadItemWidget::formatted(const QString &format, const QStringList &arguments)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar kind = format.at(i + 1);
        if (kind == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (kind == QLatin1Char('s') || kind == QLatin1Char('i') ||
                   kind == QLatin1Char('d')) {
            out += arguments.value(next++);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString DownloadItemWidget::remainingText(qint64 got, qint64 total, qint64 elapsedMs)
{
    if (elapsedMs <= 0 || got <= 0)
        return QString();
    const qint64 rate = got / elapsedMs; // bytes per millisecond
    // Slower than a thousand bytes a second: no estimate, only what arrived.
    if (rate <= 0)
        return formatted(UiStrings::text(QStringLiteral("bytesLeftIndeterminate")),
                         {tr("Downloading"), sizeText(got)});
    // Example: total 10000000, got 2000000 and 4000 ms elapsed give a rate of 500 bytes per ms.
    // That leaves 8000000/500 = 16000 ms, or 16 s, so the seconds text is used, with a speed of
    // sizeText(500000) = "488 Kb".
    const qint64 remainingMs = qMax<qint64>(0, total - got) / rate;
    const qint64 seconds = remainingMs / 1000;
    const qint64 hours = seconds / 3600;
    // minutes counts all whole minutes and shownMinutes only those past the hour. For 3725 s this
    // gives hours 1, minutes 62, shownMinutes 2 and shownSeconds 5.
    const qint64 minutes = seconds / 60;
    const qint64 shownMinutes = minutes % 60;
    const qint64 shownSeconds = seconds - 60 * minutes;
    const QString speed = sizeText(rate * 1000);
    if (hours > 0)
        return formatted(UiStrings::text(QStringLiteral("timeRemainingHours")),
                         {QString::number(hours), QString::number(shownMinutes), speed});
    if (shownMinutes > 0)
        return formatted(UiStrings::text(QStringLiteral("timeRemainingMinutes")),
                         {QString::number(shownMinutes), QString::number(shownSeconds), speed});
    return formatted(UiStrings::text(QStringLiteral("timeRemainingSeconds")),
                     {QString::number(shownSeconds), speed});
}

void DownloadItemWidget::received(int percent)
{
    // The percentage is kept because updateEta derives the received bytes from it.
    percent_ = percent;
    // The engine may learn the length only once the answer has begun.
    if (progressBar_->maximum() == 0 && handler_ && handler_->contentLength() > 0)
        progressBar_->setRange(0, 100);
    if (progressBar_->maximum() > 0)
        progressBar_->setValue(percent);
}

void DownloadItemWidget::updateEta()
{
    // Restarting the timer after the update measures the next second from now. The null checks
    // cover a timer already deleted by completed().
    if (timer_)
        timer_->stop();
    if (!handler_)
        return;
    const qint64 total = handler_->contentLength();
    if (total == -1) {
        status_->setText(formatted(UiStrings::text(QStringLiteral("bytesLeftIndeterminate")),
                                   {tr("Downloading"), sizeText(handler_->bytesReceived())}));
    } else if (percent_ != 0 && elapsed_.elapsed() != 0) {
        // Bytes are estimated from the whole percentage, so they are accurate to one percent: 37
        // of 2000000 gives 740000.
        const qint64 got = qint64(percent_) * total / 100;
        const QString text = remainingText(got, total, elapsed_.elapsed());
        if (!text.isEmpty())
            status_->setText(text);
    }
    if (timer_)
        timer_->start();
}

void DownloadItemWidget::completed(bool cancelled)
{
    const qint64 length = handler_ ? handler_->contentLength() : -1;
    if (cancelled) {
        // The last percentage also estimates what arrived before a cancel or failure. An unknown
        // length shows 0 of 0.
        const qint64 got = length > 0 ? qint64(percent_) * length / 100 : 0;
        const bool failed = handler_ && handler_->isFailed();
        status_->setText(formatted(UiStrings::text(QStringLiteral("bytesLeft")),
                                   {failed ? tr("Failed") : tr("Canceled"), sizeText(got),
                                    sizeText(qMax<qint64>(0, length))}));
    } else {
        // A finished download shows its received size as both the amount received and the total.
        const QString size = sizeText(handler_ ? handler_->bytesReceived() : 0);
        status_->setText(
            formatted(UiStrings::text(QStringLiteral("bytesLeft")), {tr("Finished"), size, size}));
    }
    // The bar is filled for every end, cancelled and failed included.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(100);
    // Deleting the timer stops the refreshes, and the null pointer tells updateEta to stop. When
    // this runs from the constructor, timer_ is null and the delete does nothing.
    delete timer_;
    timer_ = nullptr;
    completed_ = true;
    qCDebug(lcDownloadItemWidget) << "download ended" << (cancelled ? "cancelled" : "finished");
}
