/*
 * Implements SsoForm as a copyable QObject value. Copy construction and assignment carry the
 * thirteen fields across member by member without emitting anything. Every setter goes through
 * assign, which compares the new value with the stored one and emits changed() only when they
 * differ. Listeners therefore see one signal per actual field change and none for a copy.
 */
#include "ssoform.h"

SsoForm::SsoForm(QObject *parent) : QObject(parent) {}

// A copy is a value of its own: giving it the source's parent would let that
// parent delete a copy living in a map, on the stack or in a queued call.
SsoForm::SsoForm(const SsoForm &other)
    : QObject(nullptr)
    , triggerUrl_(other.triggerUrl_)
    , frameIdentifier_(other.frameIdentifier_)
    , formIdentifier_(other.formIdentifier_)
    , buttonIdentifier_(other.buttonIdentifier_)
    , script_(other.script_)
    , loginUrl_(other.loginUrl_)
    , startupUrl_(other.startupUrl_)
    , loginLaunch_(other.loginLaunch_)
    , version_(other.version_)
    , ssoId_(other.ssoId_)
    , timeValue_(other.timeValue_)
    , modifier_(other.modifier_)
    , inputs_(other.inputs_)
{}

// Copies the fields only, without changed(); parent and connections stay.
SsoForm &SsoForm::operator=(const SsoForm &other)
{
    if (this == &other)
        return *this;
    triggerUrl_ = other.triggerUrl_;
    frameIdentifier_ = other.frameIdentifier_;
    formIdentifier_ = other.formIdentifier_;
    buttonIdentifier_ = other.buttonIdentifier_;
    script_ = other.script_;
    loginUrl_ = other.loginUrl_;
    startupUrl_ = other.startupUrl_;
    loginLaunch_ = other.loginLaunch_;
    version_ = other.version_;
    ssoId_ = other.ssoId_;
    timeValue_ = other.timeValue_;
    modifier_ = other.modifier_;
    inputs_ = other.inputs_;
    return *this;
}

SsoForm::~SsoForm() = default;

// T must support ==. For the inputs map this compares every key and value, so setting an equal map
// emits nothing.
template <typename T> void SsoForm::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void SsoForm::setTriggerUrl(const QString &triggerUrl)
{
    // An empty value is dropped before assign, so the trigger URL can be replaced but never
    // cleared through this setter.
    if (triggerUrl.isEmpty())
        return;
    assign(triggerUrl_, triggerUrl);
}

void SsoForm::setFrameIdentifier(const QString &frameIdentifier)
{
    assign(frameIdentifier_, frameIdentifier);
}

void SsoForm::setFormIdentifier(const QString &formIdentifier)
{
    assign(formIdentifier_, formIdentifier);
}

void SsoForm::setButtonIdentifier(const QString &buttonIdentifier)
{
    assign(buttonIdentifier_, buttonIdentifier);
}

void SsoForm::setScript(const QString &script)
{
    assign(script_, script);
}

void SsoForm::setLoginUrl(const QString &loginUrl)
{
    assign(loginUrl_, loginUrl);
}

void SsoForm::setStartupUrl(const QString &startupUrl)
{
    assign(startupUrl_, startupUrl);
}

void SsoForm::setLoginLaunch(bool loginLaunch)
{
    assign(loginLaunch_, loginLaunch);
}

void SsoForm::setVersion(const QString &version)
{
    assign(version_, version);
}

void SsoForm::setSsoId(const QString &ssoId)
{
    assign(ssoId_, ssoId);
}

void SsoForm::setTimeValue(qint32 timeValue)
{
    // Zero is the default, so setting 0 on a fresh form emits nothing.
    assign(timeValue_, timeValue);
}

void SsoForm::setModifier(const QString &modifier)
{
    assign(modifier_, modifier);
}

void SsoForm::setInputs(const QMap<QString, QString> &inputs)
{
    // The map is compared and replaced as a whole, with no signal per entry.
    assign(inputs_, inputs);
}
