// Compiles: the key is in the device table.
#include "cvl/cvldev.h"

int known(const cvl::CVLDev& table)
{
    return table.Value("DEVICE_HALVIK_TR310");
}
