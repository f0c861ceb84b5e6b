#pragma once

#include "fixture.h"

#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

// The single-sign-on form definitions: the system's, which administrators create
// and modify, and each user's own, which the user saves from the builder. Starts
// from the fixture; changes live as long as the process. Every method may be
// called from any request thread.
class SsoFormStore
{
public:
    enum class Result
    {
        Saved,
        Exists,
        NotFound
    };

    explicit SsoFormStore(const Fixture &fixture);

    // What a user's getQuilletForms answer lists: the system's forms, then the
    // user's own, so a user's form wins over a system form with the same trigger.
    QList<Fixture::SsoForm> formsFor(const QString &cn) const;

    // The definition for a page: a form whose trigger is exactly the text, else
    // one whose trigger pattern matches the whole text; the user's own first.
    std::optional<Fixture::SsoForm> definitionFor(const QString &cn, const QString &url) const;

    // A new system form; Exists when one with that name or trigger exists.
    Result create(const Fixture::SsoForm &form);
    // Replaces the system form with that name (else that trigger); NotFound
    // when there is none. The version goes up by one.
    Result modify(const Fixture::SsoForm &form);
    // Adds a form of the user's own. An existing one with the same name or
    // trigger is Exists, or is replaced (version up by one) with overwrite.
    Result saveForUser(const QString &cn, const Fixture::SsoForm &form, bool overwrite);

private:
    static int indexOf(const QList<Fixture::SsoForm> &forms, const Fixture::SsoForm &form);
    static QString nextVersion(const QString &version);

    mutable std::mutex mutex_;
    QList<Fixture::SsoForm> systemForms_;
    QMap<QString, QList<Fixture::SsoForm>> userForms_;
};
