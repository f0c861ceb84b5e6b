#pragma once

#include "fixture.h"

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

// The fixture's users as the running server sees them: sign-in checks against the
// login attributes, and the per-user flags that tests may change while the server
// runs (restricted). Every method may be called from any request thread.
class AccountDirectory
{
public:
    explicit AccountDirectory(const Fixture &fixture);

    // The user whose values match every login attribute in fields (by attribute
    // name); nothing when an attribute is missing or any value differs.
    std::optional<Fixture::User> match(const QMap<QString, QString> &fields) const;

    std::optional<Fixture::User> user(const QString &cn) const;

    bool isRestricted(const QString &cn) const;
    // False when there is no such user.
    bool setRestricted(const QString &cn, bool restricted);

private:
    const Fixture &fixture_;
    mutable std::mutex mutex_;
    QMap<QString, bool> restricted_;
};
