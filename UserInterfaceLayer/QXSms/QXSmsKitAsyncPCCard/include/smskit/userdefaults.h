// The SMS engine reads the application's user defaults ("defaultCountryCode").
#pragma once

#include <corvilo/userdefaults.h>

namespace smskit {
using UserDefaults = corvilo::UserDefaults;
}  // namespace smskit
