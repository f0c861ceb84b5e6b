// Feeds arbitrary bytes as an answer body to every agent-protocol parser, then
// walks what came out the way the account session and menu builder do.
#include "accounts/corvaneconnector.h"

#include <QDomElement>
#include <QDomNodeList>

#include <cstddef>
#include <cstdint>

namespace {

// Counts the elements under element, plus the length of each child's "name" attribute. Past depth
// 64 it returns 0, so deeply nested input cannot exhaust the stack.
int walk(const QDomElement &element, int depth)
{
    if (depth > 64)
        return 0;
    int count = 1;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        count += walk(child, depth + 1) + child.attribute(QStringLiteral("name")).size();
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every parser below reads this same body, so one input exercises all of them.
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    LoginAttributes attributes{{QStringLiteral("cn"), false}};
    CorvaneConnector::parseLoginAttributesResponse(body, attributes);

    QString sessionId, finalPage, loginData, errorClass;
    bool needsCompletion = false;
    CorvaneConnector::parseAuthenticateResponse(body, sessionId, needsCompletion, finalPage,
                                                loginData, errorClass);

    CorvaneConnector::parseIsAuthenticatedResponse(body);

    QDomElement menu;
    // Walks the menu only when parsing succeeded and gave an element. The counts are thrown away;
    // the aim is to touch every node.
    if (CorvaneConnector::parseGetMenuResponse(body, menu) && !menu.isNull()) {
        walk(menu, 0);
        menu.elementsByTagName(QStringLiteral("link")).count();
        menu.childNodes().count();
    }

    bool valid = false, restricted = false;
    CorvaneConnector::parseKeepAliveResponse(body, valid, restricted);

    SsoForms forms;
    // Copies the parsed forms and rewrites each trigger URL from its script, which exercises
    // copying and setters on values built from arbitrary input.
    if (CorvaneConnector::parseGetQuilletFormsResponse(body, forms)) {
        SsoForms copy = forms;
        for (auto it = copy.begin(); it != copy.end(); ++it) {
            SsoForm form = it.value();
            form.setTriggerUrl(form.script());
            it.value() = form;
        }
    }

    CorvaneConnector::parseSessionCookieNameResponse(body);

    QString value;
    // The results are ignored; the fuzzer only checks that parsing does not crash.
    CorvaneConnector::parseValueResponse(body, value);
    return 0;
}
