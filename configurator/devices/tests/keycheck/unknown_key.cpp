// Must not compile: the key is not in the device table.
#include "cvl/cvldev.h"

int unknown(const cvl::CVLDev& table)
{
    return table.Value("DEVICE_HALVIK_TR3100");
}
