// The switch points of the configurator's cooperative threads. Every loop of the operator
// database offers one per pass; a scheduler installs its hook, and without one nothing happens.
#pragma once

#include <functional>

namespace cvl::CooperativeThreads {

void setYieldHook(std::function<void()> hook);
void yieldPoint();

}  // namespace cvl::CooperativeThreads
