#include "corvaneconnector.h"

#include "buildinfo.h"
#include "platform/logging.h"

#include <QBuffer>
#include <QDomDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>

#include <sodium.h>

Q_LOGGING_CATEGORY(lcCorvaneConnector, "CorvaneConnector", QtWarningMsg)

namespace {

const char kAgentPath[] = "/tqCloudAgent/do/";
const char kSessionHeader[] = "cvsid";
const char kDefaultSessionCookieName[] = "CTessaSessionID";

// Real answers are a few kilobytes and a handful of levels deep. The limits keep a
// hostile or broken server from making the agent build huge trees or recurse
// deeply (the DOM frees and collects text recursively).
const int kMaxAnswerSize = 8 * 1024 * 1024;
const int kMaxElementDepth = 256;

bool isUnreserved(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Percent-encoding of bytes (UTF-8 text, credentials included): every byte
// that is not unreserved becomes %XX. It writes into a buffer sized in
// advance, so a secret is never left behind in a reallocated block.
class PercentEncoder
{
public:
    static int encodedSize(const char *data, int size)
    {
        int total = 0;
        for (int i = 0; i < size; ++i)
            total += isUnreserved(uchar(data[i])) ? 1 : 3;
        return total;
    }

    static char *write(char *out, const char *data, int size)
    {
        for (int i = 0; i < size; ++i) {
            const uchar c = uchar(data[i]);
            if (isUnreserved(c))
                *out++ = char(c);
            else
                out = writeByte(out, c);
        }
        return out;
    }

private:
    static char *writeByte(char *out, uchar c)
    {
        static const char hex[] = "0123456789ABCDEF";
        *out++ = '%';
        *out++ = hex[c >> 4];
        *out++ = hex[c & 0xf];
        return out;
    }
};

// The upload device of an authenticate request. The body carries a password: the
// buffer is overwritten with zeros once the reply has finished (the network
// manager reads the device until then) and again when the device goes away.
class WipingBuffer : public QBuffer
{
public:
    explicit WipingBuffer(const QByteArray &data)
    {
        setData(data);
        open(QIODevice::ReadOnly);
    }
    ~WipingBuffer() override { wipe(); }

    void wipe()
    {
        QByteArray &bytes = buffer();
        // In place, even if the network stack still shares the block: the request
        // is over, and a detached copy would leave the original untouched.
        if (!bytes.isEmpty())
            sodium_memzero(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    }
};

// The session id as a header value: UTF-8, never a null array (Qt drops a raw
// header whose value is null, but an empty session still has to be sent), and
// without control bytes, so an id from a broken server cannot add header lines.
QByteArray sessionHeaderValue(const QString &sessionId)
{
    const QByteArray utf8 = sessionId.toUtf8();
    QByteArray value("");
    value.reserve(utf8.size());
    for (const char c : utf8) {
        if (uchar(c) >= 0x20 && uchar(c) != 0x7f)
            value.append(c);
    }
    return value;
}

QByteArray encodeQuery(const CorvaneConnector::QueryItems &items)
{
    QByteArray query;
    for (const auto &item : items) {
        if (!query.isEmpty())
            query.append('&');
        query.append(CorvaneConnector::percentEncode(item.first.toUtf8()));
        query.append('=');
        query.append(CorvaneConnector::percentEncode(item.second.toUtf8()));
    }
    return query;
}

QUrl agentUrl(const QUrl &serverUrl, const QString &requestName)
{
    QUrl url(serverUrl);
    url.setPath(QLatin1String(kAgentPath) + requestName);
    url.setFragment(QString());
    return url;
}

// An answer is cut off as soon as it is known to be larger than any answer may
// be: from its declared length, or while it streams in without one, so a
// hostile server cannot fill the agent's memory before the parser refuses it.
// The reply then finishes with OperationCanceledError.
void capAnswer(QNetworkReply *reply)
{
    const auto cutOff = [reply] {
        if (reply->isFinished())
            return;
        qCWarning(lcCorvaneConnector).noquote()
            << QStringLiteral("Answer from %1 larger than %2 bytes; cut off")
                   .arg(Logging::forLog(reply->url()))
                   .arg(kMaxAnswerSize);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutOff] {
        bool known = false;
        const qint64 declared =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > kMaxAnswerSize)
            cutOff();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cutOff] {
        if (reply->bytesAvailable() > kMaxAnswerSize)
            cutOff();
    });
}

// Reads the body of a finished reply, at most one byte more than an answer may
// have, so an oversized body is recognised without reading all of it.
QByteArray readBody(QNetworkReply *reply)
{
    if (!reply)
        return QByteArray();
    return reply->read(qint64(kMaxAnswerSize) + 1);
}

// Well-formed, within the size and depth limits, without fetching anything the
// document refers to (the stream reader never resolves external entities and
// caps the expansion of internal ones).
bool parseDocument(const QByteArray &body, QDomDocument &document)
{
    if (body.isEmpty() || body.size() > kMaxAnswerSize)
        return false;

    // Namespaces are not looked at: "x:menu" is just a tag name, declared or not.
    QXmlStreamReader scan(body);
    scan.setNamespaceProcessing(false);
    int depth = 0;
    while (!scan.atEnd()) {
        switch (scan.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxElementDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (scan.hasError())
        return false;

    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    return document.setContent(&reader, false);
}

// Elements are found by tag name anywhere in the answer; the first one counts.
QDomElement firstElement(const QDomDocument &document, const QString &tagName)
{
    return document.elementsByTagName(tagName).item(0).toElement();
}

bool isTrue(const QString &text)
{
    return text.toLower() == QLatin1String("true");
}

SsoForm formFromElement(const QDomElement &element)
{
    SsoForm form;
    form.setTriggerUrl(element.attribute(QStringLiteral("triggerurl")));
    form.setFrameIdentifier(element.attribute(QStringLiteral("frameidentifier")));
    form.setFormIdentifier(element.attribute(QStringLiteral("formidentifier")));
    form.setButtonIdentifier(element.attribute(QStringLiteral("buttonidentifier")));
    form.setScript(element.firstChildElement(QStringLiteral("script")).text());
    form.setLoginUrl(element.attribute(QStringLiteral("loginurl")));
    form.setStartupUrl(element.attribute(QStringLiteral("startupurl")));
    form.setLoginLaunch(isTrue(element.attribute(QStringLiteral("loginlaunch"))));
    form.setVersion(element.attribute(QStringLiteral("version")));
    form.setSsoId(element.attribute(QStringLiteral("cn")));
    bool ok = false;
    const int timeValue = element.attribute(QStringLiteral("timevalue")).toInt(&ok, 10);
    form.setTimeValue(ok ? timeValue : 0);
    form.setModifier(element.attribute(QStringLiteral("modifier")));

    QMap<QString, QString> inputs;
    const QDomNodeList inputElements = element.elementsByTagName(QStringLiteral("input"));
    for (int i = 0; i < inputElements.count(); ++i) {
        const QDomElement input = inputElements.item(i).toElement();
        inputs.insert(input.attribute(QStringLiteral("name")),
                      input.attribute(QStringLiteral("value")));
    }
    form.setInputs(inputs);
    return form;
}

bool parseGetQuilletForms(const QByteArray &body, int networkError, SsoForms &forms)
{
    static const char name[] = "CorvaneConnector::parseGetQuilletFormsResponse";
    qCDebug(lcCorvaneConnector) << name;

    QDomDocument document;
    if (!parseDocument(body, document)) {
        qCDebug(lcCorvaneConnector).noquote()
            << QStringLiteral("%1 failed: %2").arg(QLatin1String(name)).arg(networkError);
        qCDebug(lcCorvaneConnector).noquote() << QString::fromUtf8(body);
        return false;
    }
    if (lcCorvaneConnector().isDebugEnabled())
        qCDebug(lcCorvaneConnector).noquote() << document.toString();

    const QDomElement root = firstElement(document, QStringLiteral("getQuilletForms"));
    if (root.isNull())
        return false;

    forms.clear();
    const QDomNodeList formElements = root.elementsByTagName(QStringLiteral("form"));
    for (int i = 0; i < formElements.count(); ++i) {
        const SsoForm form = formFromElement(formElements.item(i).toElement());
        if (!form.triggerUrl().isEmpty())
            forms.insert(form.triggerUrl(), form);
    }
    return true;
}

} // namespace

CorvaneConnector::CorvaneConnector(QNetworkAccessManager *net, QObject *parent)
    : QObject(parent), net_(net)
{}

CorvaneConnector::~CorvaneConnector() = default;

QNetworkReply *CorvaneConnector::ping(const QUrl &serverUrl)
{
    return makeRequest(serverUrl, QStringLiteral("ping"), QString());
}

QNetworkReply *CorvaneConnector::getLoginAttributes(const QUrl &serverUrl)
{
    return makeRequest(serverUrl, QStringLiteral("getLoginAttributes"), QString());
}

QNetworkReply *CorvaneConnector::authenticate(const QUrl &serverUrl,
                                              const QMap<QString, SecureBytes> &fields)
{
    qCDebug(lcCorvaneConnector).noquote() << QStringLiteral("%1 (%2)").arg(
        QLatin1String("CorvaneConnector::authenticate"), Logging::forLog(serverUrl));
    if (!net_) {
        qCWarning(lcCorvaneConnector) << "net_ is NULL!";
        return nullptr;
    }

    // Unlike the other requests, the configured query stays in place.
    QUrl url(serverUrl);
    url.setPath(QLatin1String(kAgentPath) + QLatin1String("authenticate"));

    // key=value pairs in key order, joined by '&', every key and value
    // percent-encoded as UTF-8; the values are written straight from the secure
    // buffers into a body of exactly the right size.
    QList<QByteArray> keys;
    int size = 0;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!keys.isEmpty())
            size += 1;
        keys.append(it.key().toUtf8());
        size += PercentEncoder::encodedSize(keys.last().constData(), keys.last().size()) + 1 +
                PercentEncoder::encodedSize(it.value().constData(), it.value().size());
    }
    QByteArray body(size, '\0');
    char *out = body.data();
    int index = 0;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it, ++index) {
        if (index > 0)
            *out++ = '&';
        out = PercentEncoder::write(out, keys.at(index).constData(), keys.at(index).size());
        *out++ = '=';
        out = PercentEncoder::write(out, it.value().constData(), it.value().size());
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader(QByteArrayLiteral("Accept-Language"), acceptLanguage());
    request.setRawHeader(QByteArrayLiteral("User-Agent"),
                         QByteArrayLiteral("quilletVer/") + QByteArrayLiteral(ORVIX_VERSION));

    auto *device = new WipingBuffer(body);
    // The device now holds the only reference to the body.
    body = QByteArray();
    QNetworkReply *reply = net_->post(request, device);
    capAnswer(reply);
    device->setParent(reply);
    connect(reply, &QNetworkReply::finished, device, [device] { device->wipe(); });
    return reply;
}

QNetworkReply *CorvaneConnector::isAuthenticated(const QUrl &serverUrl, const QString &sessionId)
{
    return makeRequest(serverUrl, QStringLiteral("isAuthenticated"), sessionId);
}

QNetworkReply *CorvaneConnector::getMenu(const QUrl &serverUrl, const QString &sessionId)
{
    return makeRequest(serverUrl, QStringLiteral("getMenu"), sessionId,
                       {qMakePair(QStringLiteral("type"), QStringLiteral("2"))});
}

QNetworkReply *CorvaneConnector::keepAlive(const QUrl &serverUrl, const QString &sessionId)
{
    return makeRequest(serverUrl, QStringLiteral("keepAlive"), sessionId);
}

QNetworkReply *CorvaneConnector::logout(const QUrl &serverUrl, const QString &sessionId)
{
    return makeRequest(serverUrl, QStringLiteral("logout"), sessionId);
}

QNetworkReply *CorvaneConnector::getQuilletForms(const QUrl &serverUrl, const QString &sessionId)
{
    return makeRequest(serverUrl, QStringLiteral("getQuilletForms"), sessionId);
}

QNetworkReply *CorvaneConnector::getSessionCookieName(const QUrl &serverUrl,
                                                      const QString &sessionId)
{
    return makeRequest(serverUrl, QStringLiteral("getSessionCookieName"), sessionId);
}

QNetworkReply *CorvaneConnector::parseSSOScript(const QUrl &serverUrl, const QString &sessionId,
                                                const QString &script, const SsoForm &form)
{
    return get(serverUrl, QStringLiteral("parseSSOScript"), sessionId,
               {qMakePair(QStringLiteral("script"), script),
                qMakePair(QStringLiteral("version"), form.version()),
                qMakePair(QStringLiteral("ssoID"), form.ssoId())},
               true);
}

QNetworkReply *CorvaneConnector::substituteVariables(const QUrl &serverUrl,
                                                     const QString &sessionId,
                                                     const QString &variableString)
{
    return get(serverUrl, QStringLiteral("substituteVariables"), sessionId,
               {qMakePair(QStringLiteral("variableString"), variableString)}, true);
}

QNetworkReply *CorvaneConnector::makeRequest(const QUrl &serverUrl, const QString &requestName,
                                             const QString &sessionId, const QueryItems &queryItems)
{
    return get(serverUrl, requestName, sessionId, queryItems, false);
}

// Every value is percent-encoded exactly once, so the server reads back the text
// as given, whatever '+', '%', '&' or '#' it contains.
QNetworkReply *CorvaneConnector::get(const QUrl &serverUrl, const QString &requestName,
                                     const QString &sessionId, const QueryItems &queryItems,
                                     bool alwaysSession)
{
    qCDebug(lcCorvaneConnector).noquote() << QStringLiteral("%1 (%2)").arg(
        QLatin1String("CorvaneConnector::makeRequest"), requestName);
    if (!net_) {
        qCWarning(lcCorvaneConnector) << "net_ is NULL!";
        return nullptr;
    }

    QUrl url = agentUrl(serverUrl, requestName);
    if (queryItems.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(QString::fromLatin1(encodeQuery(queryItems)), QUrl::StrictMode);
    qCDebug(lcCorvaneConnector).noquote()
        << QStringLiteral("Making request %1").arg(Logging::forLog(url));

    QNetworkRequest request(url);
    if (alwaysSession || !sessionId.isEmpty())
        request.setRawHeader(kSessionHeader, sessionHeaderValue(sessionId));
    QNetworkReply *reply = net_->get(request);
    capAnswer(reply);
    return reply;
}

bool CorvaneConnector::parseLoginAttributesResponse(QNetworkReply *reply,
                                                    LoginAttributes &attributes)
{
    return parseLoginAttributesResponse(readBody(reply), attributes);
}

bool CorvaneConnector::parseLoginAttributesResponse(const QByteArray &body,
                                                    LoginAttributes &attributes)
{
    QDomDocument document;
    if (!parseDocument(body, document))
        return false;
    const QDomElement cloud = firstElement(document, QStringLiteral("cloud"));
    if (cloud.isNull())
        return false;
    for (QDomElement child = cloud.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("authorization"))
            attributes.insert(child.attribute(QStringLiteral("name")), true);
        else if (child.tagName() == QLatin1String("identification"))
            attributes.insert(child.attribute(QStringLiteral("name")), false);
    }
    return true;
}

bool CorvaneConnector::parseAuthenticateResponse(QNetworkReply *reply, QString &sessionId,
                                                 bool &needsCompletion, QString &finalPage,
                                                 QString &loginData, QString &errorClass)
{
    return parseAuthenticateResponse(readBody(reply), sessionId, needsCompletion, finalPage,
                                     loginData, errorClass);
}

bool CorvaneConnector::parseAuthenticateResponse(const QByteArray &body, QString &sessionId,
                                                 bool &needsCompletion, QString &finalPage,
                                                 QString &loginData, QString &errorClass)
{
    QDomDocument document;
    if (!parseDocument(body, document))
        return false;
    sessionId = firstElement(document, QStringLiteral("sessionid")).text();
    finalPage = firstElement(document, QStringLiteral("finalpage")).text();
    loginData = firstElement(document, QStringLiteral("logindata"))
                    .text()
                    .simplified()
                    .remove(QLatin1Char(' '));
    errorClass = firstElement(document, QStringLiteral("error")).attribute(QStringLiteral("class"));
    needsCompletion = !sessionId.isEmpty() && !errorClass.isEmpty();
    return !sessionId.isEmpty();
}

bool CorvaneConnector::parseIsAuthenticatedResponse(QNetworkReply *reply)
{
    return parseIsAuthenticatedResponse(readBody(reply));
}

bool CorvaneConnector::parseIsAuthenticatedResponse(const QByteArray &body)
{
    QDomDocument document;
    if (!parseDocument(body, document))
        return false;
    const QDomElement element = firstElement(document, QStringLiteral("isAuthenticated"));
    return !element.isNull() && isTrue(element.text());
}

bool CorvaneConnector::parseGetMenuResponse(QNetworkReply *reply, QDomElement &menu)
{
    return parseGetMenuResponse(readBody(reply), menu);
}

bool CorvaneConnector::parseGetMenuResponse(const QByteArray &body, QDomElement &menu)
{
    menu = QDomElement();
    QDomDocument document;
    if (!parseDocument(body, document))
        return false;
    // The element keeps its subtree alive after the document handle goes away.
    menu = firstElement(document, QStringLiteral("menu"));
    return true;
}

bool CorvaneConnector::parseKeepAliveResponse(QNetworkReply *reply, bool &valid, bool &restricted)
{
    valid = false;
    restricted = false;
    if (!reply || reply->error() != QNetworkReply::NoError)
        return false;
    return parseKeepAliveResponse(readBody(reply), valid, restricted);
}

bool CorvaneConnector::parseKeepAliveResponse(const QByteArray &body, bool &valid, bool &restricted)
{
    valid = false;
    restricted = false;
    QDomDocument document;
    if (!parseDocument(body, document))
        return false;
    const QDomElement element = firstElement(document, QStringLiteral("keepAlive"));
    if (element.isNull())
        return false;
    valid = isTrue(element.attribute(QStringLiteral("valid")));
    if (valid)
        restricted = isTrue(element.attribute(QStringLiteral("restricted")));
    return true;
}

bool CorvaneConnector::parseGetQuilletFormsResponse(QNetworkReply *reply, SsoForms &forms)
{
    return parseGetQuilletForms(readBody(reply), reply ? int(reply->error()) : 0, forms);
}

bool CorvaneConnector::parseGetQuilletFormsResponse(const QByteArray &body, SsoForms &forms)
{
    return parseGetQuilletForms(body, 0, forms);
}

QString CorvaneConnector::parseSessionCookieNameResponse(QNetworkReply *reply)
{
    return parseSessionCookieNameResponse(readBody(reply));
}

QString CorvaneConnector::parseSessionCookieNameResponse(const QByteArray &body)
{
    QDomDocument document;
    if (!parseDocument(body, document))
        return defaultSessionCookieName();
    const QDomElement element = firstElement(document, QStringLiteral("sessionCookieName"));
    return element.isNull() ? defaultSessionCookieName() : element.text();
}

bool CorvaneConnector::parseValueResponse(QNetworkReply *reply, QString &value)
{
    // A sign-on script comes back with the user's credentials filled in.
    QByteArray body = readBody(reply);
    const bool parsed = parseValueResponse(body, value);
    SecureBytes::wipe(body);
    return parsed;
}

bool CorvaneConnector::parseValueResponse(const QByteArray &body, QString &value)
{
    QDomDocument document;
    if (!parseDocument(body, document))
        return false;
    const QDomElement element = firstElement(document, QStringLiteral("value"));
    if (element.isNull())
        return false;
    value = element.text();
    return true;
}

QString CorvaneConnector::defaultSessionCookieName()
{
    return QLatin1String(kDefaultSessionCookieName);
}

QByteArray CorvaneConnector::acceptLanguage(const QString &localeName)
{
    QString tag = localeName;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    return (tag + QLatin1Char(',') + language + QLatin1String(",en-US;q=0.8,en;q=0.7")).toLatin1();
}

QByteArray CorvaneConnector::percentEncode(const QByteArray &bytes)
{
    QByteArray encoded(PercentEncoder::encodedSize(bytes.constData(), bytes.size()), '\0');
    PercentEncoder::write(encoded.data(), bytes.constData(), bytes.size());
    return encoded;
}

int CorvaneConnector::maxAnswerSize()
{
    return kMaxAnswerSize;
}
