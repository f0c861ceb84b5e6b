#pragma once

#include "accounts/loginattributes.h"
#include "accounts/ssoform.h"
#include "platform/securebytes.h"

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The agent protocol of a Corvane server: builds each request under
// "/tqCloudAgent/do/", sends it on the account's network access manager and
// hands the reply to the caller, who owns it and calls the matching parse
// function once it has finished. The connector keeps no state about requests
// in flight.
//
// Each parser has two forms: one reads the whole body of a finished reply, the
// other takes the body bytes. Answers larger than maxAnswerSize(), not
// well-formed, or nested deeper than any real answer are treated as not parsed.
class CorvaneConnector : public QObject
{
    Q_OBJECT

public:
    using QueryItems = QList<QPair<QString, QString>>;

    // net is not owned; the account session creates it and outlives the connector.
    explicit CorvaneConnector(QNetworkAccessManager *net, QObject *parent = nullptr);
    ~CorvaneConnector() override;

    // Sending. Each returns the new reply (owned by the caller), or nullptr when
    // there is no network access manager.
    QNetworkReply *ping(const QUrl &serverUrl);
    QNetworkReply *getLoginAttributes(const QUrl &serverUrl);
    // fields: login attribute name -> credential bytes (UTF-8), sent in key order,
    // every byte of each value percent-encoded.
    QNetworkReply *authenticate(const QUrl &serverUrl, const QMap<QString, SecureBytes> &fields);
    QNetworkReply *isAuthenticated(const QUrl &serverUrl, const QString &sessionId);
    QNetworkReply *getMenu(const QUrl &serverUrl, const QString &sessionId);
    QNetworkReply *keepAlive(const QUrl &serverUrl, const QString &sessionId);
    QNetworkReply *logout(const QUrl &serverUrl, const QString &sessionId);
    QNetworkReply *getQuilletForms(const QUrl &serverUrl, const QString &sessionId);
    QNetworkReply *getSessionCookieName(const QUrl &serverUrl, const QString &sessionId);
    QNetworkReply *parseSSOScript(const QUrl &serverUrl, const QString &sessionId,
                                  const QString &script, const SsoForm &form);
    QNetworkReply *substituteVariables(const QUrl &serverUrl, const QString &sessionId,
                                       const QString &variableString);

    // GET of a request name; "cvsid" is sent only when sessionId is not empty.
    QNetworkReply *makeRequest(const QUrl &serverUrl, const QString &requestName,
                               const QString &sessionId, const QueryItems &queryItems = {});

    // Parsing. An answer that does not parse leaves the outputs alone unless said.

    // Adds the attributes of the first "cloud" element to attributes (not cleared
    // first); true when there was one.
    static bool parseLoginAttributesResponse(QNetworkReply *reply, LoginAttributes &attributes);
    static bool parseLoginAttributesResponse(const QByteArray &body, LoginAttributes &attributes);

    // True when a session id came back; needsCompletion when it came with an
    // error class. On a parsed answer every output is set (missing ones empty).
    static bool parseAuthenticateResponse(QNetworkReply *reply, QString &sessionId,
                                          bool &needsCompletion, QString &finalPage,
                                          QString &loginData, QString &errorClass);
    static bool parseAuthenticateResponse(const QByteArray &body, QString &sessionId,
                                          bool &needsCompletion, QString &finalPage,
                                          QString &loginData, QString &errorClass);

    static bool parseIsAuthenticatedResponse(QNetworkReply *reply);
    static bool parseIsAuthenticatedResponse(const QByteArray &body);

    // menu is always reset; it becomes the first "menu" element (null when none).
    // The result is whether the answer parsed.
    static bool parseGetMenuResponse(QNetworkReply *reply, QDomElement &menu);
    static bool parseGetMenuResponse(const QByteArray &body, QDomElement &menu);

    // valid and restricted always start false. The result is whether a "keepAlive"
    // element came back; a missing reply or a network error gives false.
    static bool parseKeepAliveResponse(QNetworkReply *reply, bool &valid, bool &restricted);
    static bool parseKeepAliveResponse(const QByteArray &body, bool &valid, bool &restricted);

    // Replaces forms by those of the first "getQuilletForms" element; without
    // that element, or when the answer does not parse, forms stay as they were.
    static bool parseGetQuilletFormsResponse(QNetworkReply *reply, SsoForms &forms);
    static bool parseGetQuilletFormsResponse(const QByteArray &body, SsoForms &forms);

    // The server's session cookie name, defaultSessionCookieName() when not given.
    static QString parseSessionCookieNameResponse(QNetworkReply *reply);
    static QString parseSessionCookieNameResponse(const QByteArray &body);

    // The text of the first "value" element (parseSSOScript, substituteVariables).
    static bool parseValueResponse(QNetworkReply *reply, QString &value);
    static bool parseValueResponse(const QByteArray &body, QString &value);

    static QString defaultSessionCookieName();

    // The Accept-Language value for a locale name such as "de_DE":
    // "de-DE,de,en-US;q=0.8,en;q=0.7".
    static QByteArray acceptLanguage(const QString &localeName = QLocale::system().name());

    // Every byte outside letters, digits and "-._~" as %XX.
    static QByteArray percentEncode(const QByteArray &bytes);

    // Bodies above this size are not parsed.
    static int maxAnswerSize();

private:
    QNetworkReply *get(const QUrl &serverUrl, const QString &requestName, const QString &sessionId,
                       const QueryItems &queryItems, bool alwaysSession);

    QPointer<QNetworkAccessManager> net_;
};
