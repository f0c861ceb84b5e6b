#pragma once

#include <QLabel>
#include <QPixmap>
#include <QRectF>
#include <QString>

// One image button of the browser toolbar: the image ":/images/<name>" drawn in
// a 13-pixel square scaled by the screen's DPI, a pointing hand while the mouse
// is over it, and clicked() when the mouse is released over it.
class BrowserToolbarButton : public QLabel
{
    Q_OBJECT

public:
    explicit BrowserToolbarButton(const QString &name, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap image_;
    QRectF imageRect_;
};
