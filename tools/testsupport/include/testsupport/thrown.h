#pragma once

#include <functional>
#include <string>

namespace testsupport {

// The text of the QXException that `call` throws; empty when it throws none.
std::string thrownText(const std::function<void()>& call);

}  // namespace testsupport
