// What the preferences window asks of the application core: its profile change, its update page
// and its main window.
#pragma once

namespace cvl {

class QXCVLController;

class QXCVLPreferencesCore {
public:
    virtual ~QXCVLPreferencesCore() = default;
    virtual void cvlChangeProfile() = 0;
    virtual void checkForUpdate() = 0;
    virtual QXCVLController* getQXCVLController() const = 0;
};

// The process's core, made on first use; none while its names cannot be owned (the application
// defines it).
QXCVLPreferencesCore* applicationPreferencesCore();

}  // namespace cvl
