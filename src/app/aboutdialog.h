#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Product name and version, legal notice, the open-source licence texts, and
// "Clear cache", which removes the browser cache through a restart.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

private slots:
    void on_closeButton_clicked();
    void clickedClearCache();

private:
    void clearCacheConfirmed();

    QLabel *nameLabel_;
    QLabel *copyrightLabel_;
    QPlainTextEdit *licenseText_;
    QPushButton *clearCacheButton_;
    QPushButton *closeButton_;
};
