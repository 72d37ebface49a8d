// What the SMS windows load their images through (the windows' icon loader implements it).
#pragma once

#include "qxsms/DeviceActionProtocol.h"

namespace cvl {

class IconLoaderProtocol : public ::IconLoaderProtocol {};

}  // namespace cvl
