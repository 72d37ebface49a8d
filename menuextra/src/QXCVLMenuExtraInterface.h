// What the device observer agent asks of the menu-bar item plug-in it loads.
#pragma once

#include <QtPlugin>

class QXCVLMenuExtraInterface {
public:
    virtual ~QXCVLMenuExtraInterface() = default;
    // Adds the status item; false without a system tray.
    virtual bool loadCVLMenuExtra() = 0;
    virtual void removeCVLMenuExtra() = 0;
    virtual bool isCVLMenuExtraLoaded() const = 0;
    // Shown by the desktop itself rather than as a status item (never, here).
    virtual bool isNative() const = 0;
};

#define QXCVLMenuExtraInterface_iid "org.corvilo.QXCVLMenuExtraInterface"
Q_DECLARE_INTERFACE(QXCVLMenuExtraInterface, QXCVLMenuExtraInterface_iid)
