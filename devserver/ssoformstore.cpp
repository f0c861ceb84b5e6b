/*
 * Holds the system's list of sign-on forms and a per-user map of form lists, all behind one mutex.
 * Lookups search a user's own forms before the system's. Within each list they try the exact
 * trigger text first and then the trigger used as a whole-string regular expression. Writes match
 * an existing form by name (cn) or by trigger, and a replacement gets the next version number.
 * Changes stay in memory and are not written back to the fixture.
 */
#include "ssoformstore.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <climits>

Q_LOGGING_CATEGORY(lcSsoFormStore, "SsoFormStore", QtWarningMsg)

namespace {

bool triggerMatches(const QString &trigger, const QString &url)
{
    // anchoredPattern makes the pattern match only the entire url. An invalid pattern counts as no
    // match. The expression is compiled again on every call.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(trigger));
    return pattern.isValid() && pattern.match(url).hasMatch();
}

std::optional<Fixture::SsoForm> findDefinition(const QList<Fixture::SsoForm> &forms,
                                               const QString &url)
{
    // The exact pass covers the whole list first, so an exact trigger later in the list beats a
    // matching pattern earlier in it.
    for (const Fixture::SsoForm &form : forms) {
        if (form.triggerUrl == url)
            return form;
    }
    for (const Fixture::SsoForm &form : forms) {
        if (triggerMatches(form.triggerUrl, url))
            return form;
    }
    return std::nullopt;
}

} // namespace

SsoFormStore::SsoFormStore(const Fixture &fixture) : systemForms_(fixture.ssoForms())
{
    for (const Fixture::User &user : fixture.users())
        userForms_.insert(user.cn, user.ssoForms);
}

QList<Fixture::SsoForm> SsoFormStore::formsFor(const QString &cn) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // System forms come first, then the user's; an unknown cn gives only the system forms.
    return systemForms_ + userForms_.value(cn);
}

std::optional<Fixture::SsoForm> SsoFormStore::definitionFor(const QString &cn,
                                                            const QString &url) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto form = findDefinition(userForms_.value(cn), url))
        return form;
    return findDefinition(systemForms_, url);
}

SsoFormStore::Result SsoFormStore::create(const Fixture::SsoForm &form)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // indexOf matches on name or trigger, so a new form that clashes with an existing one on
    // either is refused.
    if (indexOf(systemForms_, form) >= 0)
        return Result::Exists;
    systemForms_.append(form);
    qCDebug(lcSsoFormStore) << "SsoFormStore::create" << form.cn;
    return Result::Saved;
}

SsoFormStore::Result SsoFormStore::modify(const Fixture::SsoForm &form)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int index = -1;
    // Two passes: a name match anywhere in the list wins over a trigger match earlier in it.
    for (int i = 0; i < systemForms_.size() && index < 0; ++i) {
        if (systemForms_.at(i).cn == form.cn)
            index = i;
    }
    for (int i = 0; i < systemForms_.size() && index < 0; ++i) {
        if (systemForms_.at(i).triggerUrl == form.triggerUrl)
            index = i;
    }
    if (index < 0)
        return Result::NotFound;
    Fixture::SsoForm replacement = form;
    // The version in the incoming form is ignored; the new one is worked out from the entry being
    // replaced.
    replacement.version = nextVersion(systemForms_.at(index).version);
    systemForms_[index] = replacement;
    qCDebug(lcSsoFormStore) << "SsoFormStore::modify" << form.cn << replacement.version;
    return Result::Saved;
}

SsoFormStore::Result SsoFormStore::saveForUser(const QString &cn, const Fixture::SsoForm &form,
                                               bool overwrite)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates an empty list for a user the fixture did not name, so forms can be saved
    // for any cn.
    QList<Fixture::SsoForm> &forms = userForms_[cn];
    const int index = indexOf(forms, form);
    if (index < 0) {
        forms.append(form);
    } else if (!overwrite) {
        return Result::Exists;
    } else {
        Fixture::SsoForm replacement = form;
        replacement.version = nextVersion(forms.at(index).version);
        forms[index] = replacement;
        // A form may have clashed with one entry by name and another by trigger;
        // the replacement takes over both.
        for (int i = forms.size() - 1; i >= 0; --i) {
            if (i != index &&
                (forms.at(i).cn == form.cn || forms.at(i).triggerUrl == form.triggerUrl))
                forms.removeAt(i);
        }
    }
    qCDebug(lcSsoFormStore) << "SsoFormStore::saveForUser" << cn << form.cn;
    return Result::Saved;
}

int SsoFormStore::indexOf(const QList<Fixture::SsoForm> &forms, const Fixture::SsoForm &form)
{
    for (int i = 0; i < forms.size(); ++i) {
        if (forms.at(i).cn == form.cn || forms.at(i).triggerUrl == form.triggerUrl)
            return i;
    }
    return -1;
}

QString SsoFormStore::nextVersion(const QString &version)
{
    bool ok = false;
    const int number = version.toInt(&ok);
    // "3" gives "4". "", "abc", "0", a negative number or INT_MAX give "1", so adding one never
    // overflows.
    return QString::number(ok && number > 0 && number < INT_MAX ? number + 1 : 1);
}
