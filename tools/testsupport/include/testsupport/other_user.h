// A second local user for tests that run as root: a forked child that drops to "nobody".
#pragma once

#include <functional>

namespace testsupport {

constexpr unsigned kNobody = 65534;

// Runs f in a forked child under the uid and gid 65534 without supplementary groups and returns
// f's result (0..255), or -1 when the child could not be made or could not drop its rights. f
// runs in a copy of a threaded process: plain system calls only, no Qt, no allocation.
int asNobody(const std::function<int()>& f);

// The same under any uid and gid: f's result, -2 when the child could not take the identity, -1
// when it could not be made or ended without a result.
int asUser(unsigned uid, unsigned gid, const std::function<int()>& f);

}  // namespace testsupport
