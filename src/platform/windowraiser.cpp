#include "windowraiser.h"

#include <QWidget>
#include <QWindow>

void WindowRaiser::bringToFront(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    if (window->isMaximized())
        return;
    window->showNormal();
    if (!window->isVisible())
        return;
    // A moment on top makes window managers that ignore raise requests from
    // background applications put the window above the others. The flags are
    // changed on the platform window only: changing the widget's own flags would
    // hide the window and create its platform window anew.
    if (QWindow *handle = window->windowHandle()) {
        const Qt::WindowFlags flags = handle->flags();
        if (!(flags & Qt::WindowStaysOnTopHint)) {
            handle->setFlags(flags | Qt::WindowStaysOnTopHint);
            handle->setFlags(flags);
        }
    }
    window->raise();
    window->activateWindow();
}
