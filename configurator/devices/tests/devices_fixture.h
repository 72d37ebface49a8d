// A clean session record with its text constants and a plain current device object.
#pragma once

#include "cvl/constants.h"
#include "cvl/klphone.h"
#include "cvl/session.h"

#include <gtest/gtest.h>

namespace cvl::testing {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalsAndUtils::resetToStartValues();
        DialupNetwork::Make_Shortcuts();
        resetDevices();
    }
    void TearDown() override
    {
        resetDevices();
        GlobalsAndUtils::resetToStartValues();
    }
};

}  // namespace cvl::testing
