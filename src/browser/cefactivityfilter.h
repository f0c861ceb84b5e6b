#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class Corvane;
class QWidget;

// Mouse presses anywhere inside a browser view keep its account's session
// alive. One filter on the application sees every press and walks up from the
// widget that got it to a registered view. GUI thread only.
class CefActivityFilter : public QObject
{
    Q_OBJECT

public:
    // Registers the view for its account until the view is destroyed.
    static void watch(QWidget *view, Corvane *account);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CefActivityFilter(QObject *parent);
    static CefActivityFilter *instance();

    QHash<const QObject *, QPointer<Corvane>> views_;
};
