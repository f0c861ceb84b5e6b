/*
 * Keeps an account's session alive whenever the user clicks inside one of its browser views.
 * watch() records each view against its account in a table that the view's own destruction prunes.
 * A single application-wide filter sees every mouse press and looks for a registered view among
 * the pressed widget's ancestors.
 */
#include "browser/cefactivityfilter.h"

#include "accounts/corvane.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

CefActivityFilter::CefActivityFilter(QObject *parent) : QObject(parent) {}

CefActivityFilter *CefActivityFilter::instance()
{
    // A QPointer, so a filter deleted along with its parent reads as null and the next call
    // creates and installs a fresh one.
    static QPointer<CefActivityFilter> filter;
    if (!filter) {
        filter = new CefActivityFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    return filter;
}

void CefActivityFilter::watch(QWidget *view, Corvane *account)
{
    if (!view || !account)
        return;
    CefActivityFilter *filter = instance();
    filter->views_.insert(view, account);
    // The entry is removed by the destroyed object's address, which is why the table is keyed by a
    // plain const QObject pointer.
    connect(view, &QObject::destroyed, filter,
            [filter](QObject *gone) { filter->views_.remove(gone); });
}

bool CefActivityFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
        return false;
    // Engine child widgets receive the press, so the walk climbs parents; the nearest registered
    // ancestor decides, and the loop stops there even if its account has gone.
    for (const QWidget *widget = static_cast<QWidget *>(watched); widget;
         widget = widget->parentWidget()) {
        const auto found = views_.constFind(widget);
        if (found == views_.constEnd())
            continue;
        if (Corvane *account = found->data())
            QMetaObject::invokeMethod(account, &Corvane::updateKeepAliveActivity,
                                      Qt::QueuedConnection);
        break;
    }
    // Presses are only observed, never consumed.
    return false;
}
