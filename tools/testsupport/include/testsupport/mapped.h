#pragma once

namespace testsupport {

// Whether this process has a file mapped whose path contains `pathPart` ("/libcrypto.so",
// "/imageformats/"): which libraries and plug-ins a program has loaded so far.
bool isMapped(const char* pathPart);

}  // namespace testsupport
