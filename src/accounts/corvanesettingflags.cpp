/*
 * Holds four boolean account switches. Every setter goes through update, which assigns the value
 * and emits changed() only when the new value differs.
 */
#include "corvanesettingflags.h"

CorvaneSettingFlags::CorvaneSettingFlags(QObject *parent) : QObject(parent) {}

void CorvaneSettingFlags::setAutoConnect(bool value)
{
    update(autoConnect_, value);
}

void CorvaneSettingFlags::setLaunchHomePage(bool value)
{
    update(launchHomePage_, value);
}

void CorvaneSettingFlags::setSaveCredentials(bool value)
{
    update(saveCredentials_, value);
}

void CorvaneSettingFlags::setTemp(bool value)
{
    update(temp_, value);
}

void CorvaneSettingFlags::update(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}
