#include "testsupport/thrown.h"

#include "corvilo/error.h"

namespace testsupport {

std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const corvilo::QXException& e) {
        return e.text();
    }
    return {};
}

}  // namespace testsupport
