#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class Corvane;
class QNetworkReply;

// The agent's native functions for the pages of one browser view: the message
// table and images of the sign-on builder, the server requests that load, check
// and save a definition, the builder's start and end, and agent links of the
// server's own pages. Pages call them through a synchronous bridge that names
// the calling frame's origin; every decision is taken on that origin:
// - the functions that reach the server or store definitions act only while the
//   builder the agent started runs, and only for the origin it was started on;
// - "_windows_agent_execute" acts only for frames of the account's server.
// Server requests never block: a function that asks the server answers at once
// and the follow-up script runs in the page when the answer arrives. GUI thread.
class MyV8Handler : public QObject
{
    Q_OBJECT

public:
    explicit MyV8Handler(Corvane *account, QObject *parent = nullptr);
    ~MyV8Handler() override;

    // One call of a page: callJson is {"f": name, "a": [arguments]}. The answer
    // is {"r": result} in JSON, or empty for a function without a result.
    QString execute(const QUrl &origin, const QString &callJson);
    QJsonValue execute(const QUrl &origin, const QString &name, const QJsonArray &arguments);

    // The agent started the builder in a page of that origin (the Lumeo button):
    // only that origin may announce the builder and use the server functions.
    void armBuilder(const QUrl &origin);
    bool builderActive() const { return builderActive_; }
    QUrl builderOrigin() const { return builderOrigin_; }
    QString definitionVersion() const { return definitionVersion_; }

    // How long a server request may take before it counts as failed.
    static int requestTimeoutMs() { return RequestTimeoutMs; }

    // The builder's texts by key, translated; empty for an unknown key.
    static QString message(const QString &key);
    static QStringList messageKeys();
    // The engine names no frames: a frame is known by its security origin, and
    // its identifier is the first 8 bytes of the SHA-256 of that origin's text.
    static quint64 frameIdentifier(const QUrl &origin);
    // The native functions in the order they are defined in a page.
    static QStringList functionNames();

    // The body of a save request for a record of the builder.
    static QByteArray saveBody(const QJsonObject &record);
    // The script that loads a getSSODefinition answer into the builder; false
    // when the answer is an error or cannot be read.
    static bool definitionScript(const QByteArray &answer, QString *script, QString *version);
    // The script that tells the server's page that a definition changed.
    static QString callbackScript(const QJsonObject &record);

signals:
    void invokeSSORefresh(QString script);
    void refreshSsoForms();
    void quilletLinkExecute(QUrl url);
    void builderStarted(QString url, QString name, quint64 frameIdentifier);
    void builderStopped();
    void builderDone();
    // Runs script in the main frame, provided the page is still on origin.
    void runScript(QString script, QUrl origin);

private:
    static const int RequestTimeoutMs = 15000;

    bool isServerOrigin(const QUrl &origin) const;
    bool mayUseServer(const QUrl &origin, const QString &name) const;
    QString imageUrl(const QString &fileName) const;
    QNetworkReply *post(const QString &action, const QByteArray &body);
    void getDefinition(const QUrl &origin, const QString &triggerUrl);
    void askCanManage(const QUrl &origin);
    void runSaveScript(const QUrl &origin, const QString &ssoName, const QString &action,
                       bool withVersion, const QString &overwrite);
    bool save(const QUrl &origin, const QJsonObject &record, const QString &action);

    QPointer<Corvane> account_;
    QUrl armedOrigin_;
    QUrl builderOrigin_;
    bool builderActive_ = false;
    QString definitionVersion_;
};
