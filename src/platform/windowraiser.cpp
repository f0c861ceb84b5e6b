#include "windowraiser.h"

#include <QWidget>

void WindowRaiser::bringToFront(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    if (window->isMaximized())
        return;
    window->showNormal();
    if (window->isVisible()) {
        // Toggling the stay-on-top hint is what makes a window manager that
        // refuses plain raise() requests from background processes comply.
        // Changing the flags hides a visible window, so it is shown again each time.
        const Qt::WindowFlags flags = window->windowFlags();
        if (!(flags & Qt::WindowStaysOnTopHint)) {
            window->setWindowFlags(flags | Qt::WindowStaysOnTopHint);
            window->show();
            window->setWindowFlags(flags);
            window->show();
        }
        window->raise();
        window->activateWindow();
    }
}
