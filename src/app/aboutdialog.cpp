#include "aboutdialog.h"

#include "app/thisapplication.h"
#include "platform/uistrings.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAboutDialog, "AboutDialog", QtWarningMsg)

namespace {

const char aboutStyleSheet[] = R"(
QDialog#AboutDialog { background: #FFFFFF; }
QWidget#header { background: #1E6FD9; }
QLabel { font-family: 'Segoe UI'; color: #1F2A37; }
QLabel#nameLabel { font-size: 13pt; font-weight: bold; color: #0B3D91; }
QLabel#copyrightLabel { color: #5B6573; }
QPlainTextEdit#licenseText {
    font-family: 'Segoe UI'; font-size: 8pt; color: #1F2A37;
    background: #F5F8FC; border: 1px solid #D3E3F8; border-radius: 4px;
}
QPushButton#clearCacheButton {
    font-family: 'Segoe UI'; color: #FFFFFF; background: #1E6FD9;
    border: none; border-radius: 4px; padding: 5px 14px;
}
QPushButton#clearCacheButton:hover { background: #2A7DE8; }
QPushButton#clearCacheButton:pressed { background: #0B3D91; }
QPushButton#closeButton { background: transparent; border: none; }
QPushButton#closeButton:hover { background: #2A7DE8; border-radius: 4px; }
)";

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , nameLabel_(new QLabel(this))
    , copyrightLabel_(new QLabel(this))
    , licenseText_(new QPlainTextEdit(this))
    , clearCacheButton_(new QPushButton(this))
    , closeButton_(new QPushButton(this))
{
    // Matches the QDialog#AboutDialog selector, which gives the dialog its white background.
    setObjectName(QStringLiteral("AboutDialog"));
    // Set on the dialog, so it also reaches every child widget through the #name selectors.
    setStyleSheet(QString::fromLatin1(aboutStyleSheet));
    const QString applicationName = UiStrings::text(QStringLiteral("applicationName"));
    setWindowTitle(tr("About %1").arg(applicationName));
    setWindowIcon(QIcon(QStringLiteral(":/images/MainIcon")));

    // Header: the logo on the blue band, the close cross at the right.
    auto *header = new QWidget(this);
    // The name ties this widget to the QWidget#header rule that paints the blue band.
    header->setObjectName(QStringLiteral("header"));
    // A plain QWidget paints no style-sheet background without this attribute, and the band would
    // stay white.
    header->setAttribute(Qt::WA_StyledBackground);
    auto *logo = new QLabel(header);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/about_logo")));
    // The button was created as a child of the dialog and moves into the header here, so that the
    // header's layout can place it.
    closeButton_->setParent(header);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setIcon(QIcon(QStringLiteral(":/images/about_exit")));
    closeButton_->setToolTip(tr("Close"));
    closeButton_->setCursor(Qt::PointingHandCursor);
    auto *headerLayout = new QHBoxLayout(header);
    // The smaller right margin keeps the close cross close to the window's edge.
    headerLayout->setContentsMargins(12, 8, 8, 8);
    headerLayout->addWidget(logo);
    headerLayout->addStretch();
    headerLayout->addWidget(closeButton_, 0, Qt::AlignTop);

    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/korvel_about_icon")));
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    // Shows the application name and the version text from UiStrings, joined by one space.
    nameLabel_->setText(
        QStringLiteral("%1 %2").arg(applicationName, UiStrings::text(QStringLiteral("version"))));
    copyrightLabel_->setObjectName(QStringLiteral("copyrightLabel"));
    copyrightLabel_->setText(UiStrings::text(QStringLiteral("copyright")));
    copyrightLabel_->setWordWrap(true);
    auto *titleColumn = new QVBoxLayout;
    titleColumn->addWidget(nameLabel_);
    titleColumn->addWidget(copyrightLabel_);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    // Stretch 1 gives the text column all the width the icon does not need.
    titleRow->addLayout(titleColumn, 1);

    licenseText_->setObjectName(QStringLiteral("licenseText"));
    licenseText_->setReadOnly(true);
    // On failure the licence field stays empty and only a warning is logged; the dialog still
    // opens.
    QFile license(QStringLiteral(":/misc/license"));
    if (license.open(QIODevice::ReadOnly | QIODevice::Text))
        licenseText_->setPlainText(QString::fromUtf8(license.readAll()));
    else
        qCWarning(lcAboutDialog) << "The licence text is missing";

    // The name links the button to its blue rules and its hover and pressed colours.
    clearCacheButton_->setObjectName(QStringLiteral("clearCacheButton"));
    clearCacheButton_->setText(UiStrings::text(QStringLiteral("clearCache")));
    clearCacheButton_->setCursor(Qt::PointingHandCursor);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(clearCacheButton_);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(10);
    body->addLayout(titleRow);
    // Stretch 1 gives the licence text every bit of spare height when the dialog is resized.
    body->addWidget(licenseText_, 1);
    body->addLayout(buttonRow);

    auto *layout = new QVBoxLayout(this);
    // Zero margins and spacing let the blue header reach the window's edges with no gap above the
    // body.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addLayout(body, 1);
    // Only the starting size; the layouts still decide how far the dialog can shrink.
    resize(520, 440);

    connect(clearCacheButton_, &QPushButton::clicked, this, &AboutDialog::clickedClearCache);
    connect(closeButton_, &QPushButton::clicked, this, &AboutDialog::on_closeButton_clicked);
}

void AboutDialog::on_closeButton_clicked()
{
    // Ends the dialog with the Accepted result, the same as any other normal close.
    accept();
}

void AboutDialog::clickedClearCache()
{
    // Window-modal over this dialog, so it cannot be closed or asked twice
    // while the question is open.
    auto *question =
        new QMessageBox(QMessageBox::Question, UiStrings::text(QStringLiteral("applicationName")),
                        UiStrings::text(QStringLiteral("clearCacheWarning")),
                        QMessageBox::Yes | QMessageBox::No, this);
    // Enter confirms the clearing, because Yes is the default button.
    question->setDefaultButton(QMessageBox::Yes);
    question->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // The box deletes itself once answered, so nothing here keeps a pointer to it.
    question->setAttribute(Qt::WA_DeleteOnClose);
    // finished carries the id of the button that was pressed; every answer except Yes only closes
    // the box.
    connect(question, &QDialog::finished, this, [this](int answer) {
        if (answer == QMessageBox::Yes)
            clearCacheConfirmed();
    });
    // open() returns at once, and the answer arrives later through finished.
    question->open();
}

void AboutDialog::clearCacheConfirmed()
{
    // A missing application object means there is nothing to ask, so the method logs and stops
    // without quitting.
    ThisApplication *app = ThisApplication::instance();
    if (!app) {
        qCWarning(lcAboutDialog) << "No application object to clear the cache";
        return;
    }
    // The cache is removed after the event loop has ended, and a new agent starts.
    app->requestClearCache();
    // Both requests are made before cleanUpAndQuit, so they are already in place when that call
    // ends the application.
    app->requestRelaunch();
    app->cleanUpAndQuit();
}
