#pragma once

#include <functional>

namespace testsupport {

// Runs this thread's event loop until `done` holds or `ms` milliseconds have passed; returns done().
bool pumpUntil(const std::function<bool()>& done, int ms = 10000);

}  // namespace testsupport
