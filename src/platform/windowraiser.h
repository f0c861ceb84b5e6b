#pragma once

class QWidget;

// Brings a top-level window in front of the other windows of the desktop.
class WindowRaiser
{
public:
    // Shows the widget's window normally (restored), raises and activates it and
    // briefly keeps it on top so the window manager puts it above the others.
    // A maximised window is left exactly as it is.
    static void bringToFront(QWidget *widget);
};
