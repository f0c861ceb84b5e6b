/*
 * Checks sign-in fields against the fixture's users and keeps a per-user restricted flag that can
 * change while the server runs. The fixture is only read. The flags are copied from it once, at
 * construction, into a map guarded by the mutex, so later changes affect only that map and never
 * the fixture.
 */
#include "accountdirectory.h"

#include <QLoggingCategory>

#include <openssl/crypto.h>

Q_LOGGING_CATEGORY(lcAccountDirectory, "AccountDirectory", QtWarningMsg)

namespace {

// Compares without an early exit on the first differing byte, so the time a
// wrong password takes says nothing about how much of it was right.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    // Values of different lengths return at once; only values of equal length reach the
    // constant-time comparison.
    if (left.size() != right.size())
        return false;
    return CRYPTO_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

} // namespace

AccountDirectory::AccountDirectory(const Fixture &fixture) : fixture_(fixture)
{
    // If two users share a cn, the later user's flag is the one kept.
    for (const Fixture::User &user : fixture_.users())
        restricted_.insert(user.cn, user.restricted);
}

std::optional<Fixture::User> AccountDirectory::match(const QMap<QString, QString> &fields) const
{
    // With no login attributes every user would pass the empty inner check, so no user matches.
    if (fixture_.loginAttributes().isEmpty())
        return std::nullopt;
    // The first user in fixture order wins if every login attribute is present in fields and equal
    // to that user's value.
    for (const Fixture::User &user : fixture_.users()) {
        bool matches = true;
        for (const Fixture::LoginAttribute &attribute : fixture_.loginAttributes()) {
            const auto field = fields.constFind(attribute.name);
            QString expected;
            if (field == fields.constEnd() ||
                !Fixture::attributeValue(user, attribute.name, &expected) ||
                !sameSecret(field.value(), expected)) {
                matches = false;
                break;
            }
        }
        if (matches) {
            qCDebug(lcAccountDirectory) << "AccountDirectory::match" << user.cn;
            return user;
        }
    }
    qCDebug(lcAccountDirectory) << "AccountDirectory::match: no user";
    return std::nullopt;
}

// Reads the fixture without the mutex; only restricted_ is guarded by it.
std::optional<Fixture::User> AccountDirectory::user(const QString &cn) const
{
    for (const Fixture::User &user : fixture_.users()) {
        if (user.cn == cn)
            return user;
    }
    return std::nullopt;
}

bool AccountDirectory::isRestricted(const QString &cn) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return restricted_.value(cn, false);
}

bool AccountDirectory::setRestricted(const QString &cn, bool restricted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = restricted_.find(cn);
    // An unknown cn is not added, so the map keeps exactly the fixture's users.
    if (it == restricted_.end())
        return false;
    it.value() = restricted;
    qCDebug(lcAccountDirectory) << "AccountDirectory::setRestricted" << cn << restricted;
    return true;
}
