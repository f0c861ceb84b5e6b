#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// One single-sign-on form definition as the server sends it in its getQuilletForms
// answer: where the form is (trigger URL, frame, form and button), how to fill it
// (script, inputs) and how to start the application (login and startup URLs).
//
// SsoForm is a value: accounts keep their forms in an SsoForms map and hand copies
// to the form filler, by value and through queued calls. A copy carries every field
// but no Qt parent and no connections, so its lifetime is that of whoever holds it.
class SsoForm : public QObject
{
    Q_OBJECT

public:
    explicit SsoForm(QObject *parent = nullptr);
    SsoForm(const SsoForm &other);
    SsoForm &operator=(const SsoForm &other);
    ~SsoForm() override;

    QString triggerUrl() const { return triggerUrl_; }
    QString frameIdentifier() const { return frameIdentifier_; }
    QString formIdentifier() const { return formIdentifier_; }
    QString buttonIdentifier() const { return buttonIdentifier_; }
    QString script() const { return script_; }
    QString loginUrl() const { return loginUrl_; }
    QString startupUrl() const { return startupUrl_; }
    bool loginLaunch() const { return loginLaunch_; }
    QString version() const { return version_; }
    QString ssoId() const { return ssoId_; }
    qint32 timeValue() const { return timeValue_; }
    QString modifier() const { return modifier_; }
    QMap<QString, QString> inputs() const { return inputs_; }

    // Each setter emits changed() only when the value differs; an empty trigger URL
    // is ignored, because the trigger URL is the key a form is stored under.
    void setTriggerUrl(const QString &triggerUrl);
    void setFrameIdentifier(const QString &frameIdentifier);
    void setFormIdentifier(const QString &formIdentifier);
    void setButtonIdentifier(const QString &buttonIdentifier);
    void setScript(const QString &script);
    void setLoginUrl(const QString &loginUrl);
    void setStartupUrl(const QString &startupUrl);
    void setLoginLaunch(bool loginLaunch);
    void setVersion(const QString &version);
    void setSsoId(const QString &ssoId);
    void setTimeValue(qint32 timeValue);
    void setModifier(const QString &modifier);
    void setInputs(const QMap<QString, QString> &inputs);

signals:
    void changed();

private:
    template <typename T> void assign(T &field, const T &value);

    QString triggerUrl_;
    QString frameIdentifier_;
    QString formIdentifier_;
    QString buttonIdentifier_;
    QString script_;
    QString loginUrl_;
    QString startupUrl_;
    bool loginLaunch_ = false;
    QString version_;
    QString ssoId_;
    qint32 timeValue_ = 0;
    QString modifier_;
    QMap<QString, QString> inputs_;
};

// The forms of one account, by trigger URL, in key order.
using SsoForms = QMap<QString, SsoForm>;

Q_DECLARE_METATYPE(SsoForm)
