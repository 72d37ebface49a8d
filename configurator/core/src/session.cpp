/*
 * Sets the globals named by the two field-list macros to their start values, one assignment per
 * field.
 */
#include "cvl/session.h"

namespace cvl::GlobalsAndUtils {

void resetToStartValues()
{
#define CVL_RESET_FIELD(type, name, start) name = start;
    CVL_GLOBALS_FIELDS(CVL_RESET_FIELD)
    {
        using namespace Communication;
        CVL_COMMUNICATION_FIELDS(CVL_RESET_FIELD)
    }
#undef CVL_RESET_FIELD
}

}  // namespace cvl::GlobalsAndUtils
