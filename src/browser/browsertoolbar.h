#pragma once

#include <QPixmap>
#include <QWidget>

class BrowserToolbarButton;
class QHBoxLayout;
class QLabel;

// The slim toolbar the browser window shows over application views: back and
// forward, the SSL state of the page (secure, partial or none), the view's
// title, and refresh, minimize and close. Sizes follow the screen's DPI.
class BrowserToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserToolbar(QWidget *parent = nullptr);

    // Builds the buttons and the layout; call once.
    bool setup();
    // Close and minimize are disabled while the sign-on builder runs.
    void setWindowButtonsEnabled(bool enabled);
    // 0 none, 1 partial, 2 secure: shows the matching SSL button only.
    void setSslStatus(int status);
    void setTitle(const QString &title);
    QString title() const;

    QSize sizeHint() const override;

    // The primary screen's logical DPI divided by 96, read once per process.
    static qreal scale();
    // Tests set another scale; 0 goes back to the screen's. Applies to toolbars
    // and buttons created afterwards.
    static void setScaleForTesting(qreal scale);

signals:
    void refresh();
    void minimize();
    void closeClicked();
    void back();
    void forward();
    void certificateDetails();
    // The Lumeo button: start the sign-on builder on the page shown.
    void lumeo();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *layout_ = nullptr;
    QLabel *title_ = nullptr;
    BrowserToolbarButton *back_ = nullptr;
    BrowserToolbarButton *forward_ = nullptr;
    BrowserToolbarButton *refresh_ = nullptr;
    BrowserToolbarButton *close_ = nullptr;
    BrowserToolbarButton *minimize_ = nullptr;
    BrowserToolbarButton *padlock_ = nullptr;
    BrowserToolbarButton *partial_ = nullptr;
    BrowserToolbarButton *none_ = nullptr;
    BrowserToolbarButton *lumeo_ = nullptr;
    QPixmap background_;
};
