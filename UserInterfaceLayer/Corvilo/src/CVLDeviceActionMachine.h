// Runs the device actions one at a time; the actions come with the device controller.
#pragma once

namespace cvl {

class CVLDeviceActionMachine {
public:
    virtual ~CVLDeviceActionMachine() = default;
};

}  // namespace cvl
