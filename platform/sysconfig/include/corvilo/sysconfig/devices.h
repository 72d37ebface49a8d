// Device names that reach the system from outside (requests, profiles).
#pragma once

#include <QString>

namespace corvilo::sysconfig {

// A plain device name: not empty, at most 64 bytes, no "/", no "..", no NUL, no control
// characters. Only such a name is ever placed into a path.
bool isValidDeviceName(const QString& name);

// /dev/<name> (under the path helper's root) is a character device, following symbolic links.
// False for names that are not valid.
bool isCharacterDevice(const QString& name);

}  // namespace corvilo::sysconfig
