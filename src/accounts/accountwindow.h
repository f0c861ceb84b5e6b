#pragma once

#include <QString>

class Corvane;
class QUrl;
class QWidget;

// What an account session needs from its browser window. The window itself
// lives in a higher layer; it implements this interface and the application
// installs a factory for it with Corvane::setWindowFactory().
class AccountWindow
{
public:
    virtual ~AccountWindow() = default;

    // The top-level widget of the window; the session shows, raises, closes and
    // deletes it through this widget.
    virtual QWidget *widget() = 0;

    // Binds the window to its account; called once, right after creation.
    virtual void initialize(Corvane *account) = 0;

    // A user name the server's page should receive after its next load.
    virtual void setPendingUsername(const QString &username) = 0;

    // Opens a page: an empty identifier uses the window's own view of the
    // server, any other identifier its own view.
    virtual void navigateTo(const QUrl &url, const QString &identifier, const QString &description,
                            bool lumeo, bool nosso, bool profile, const QString &icon) = 0;

    // True while the view of the server itself (not an application view) is the visible one.
    virtual bool isShowingTopView() const = 0;
};
