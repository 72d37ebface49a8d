/*
 * Keeps one process-wide callback, which yieldPoint runs; as long as none is set, yieldPoint does
 * nothing.
 */
#include "cvl/yieldpoint.h"

#include <utility>

namespace cvl::CooperativeThreads {
namespace {
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}
}  // namespace

void setYieldHook(std::function<void()> h) { hook() = std::move(h); }

void yieldPoint()
{
    if (hook())
        hook()();
}

}  // namespace cvl::CooperativeThreads
