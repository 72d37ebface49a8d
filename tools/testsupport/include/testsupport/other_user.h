// A second local user for tests that run as root: a forked child that drops to "nobody".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>

namespace testsupport {

constexpr unsigned kNobody = 65534;

// Runs f in a forked child under the uid and gid 65534 without supplementary groups and returns
// f's result (0..255), or -1 when the child could not be made or could not drop its rights. f
// runs in a copy of a threaded process: plain system calls only, no Qt, no allocation.
int asNobody(const std::function<int()>& f);

// The same under any uid and gid: f's result, -2 when the child could not take the identity, -1
// when it could not be made or ended without a result.
int asUser(unsigned uid, unsigned gid, const std::function<int()>& f);

// Runs f in a forked child under the uid and gid and hands back the size bytes f wrote at out;
// false when the child could not be made, could not take the identity or ended without them.
// A process that already has that uid and gid keeps its identity (a run without root).
bool asUserInto(unsigned uid, unsigned gid, void* out, std::size_t size, const std::function<void(void*)>& f);

// The same for a result of a plain type.
template <typename T>
std::optional<T> asUserFor(unsigned uid, unsigned gid, const std::function<T()>& f)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T result{};
    if (!asUserInto(uid, gid, &result, sizeof result, [&](void* out) { *static_cast<T*>(out) = f(); }))
        return std::nullopt;
    return result;
}

}  // namespace testsupport
