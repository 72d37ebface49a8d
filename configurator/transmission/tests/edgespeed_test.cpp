// The EDGE speed text of the device by its modem id.
#include "cvl/edgespeed.h"

#include "cvl/klphone.h"
#include "cvl/modulutils.h"

#include <gtest/gtest.h>

namespace cvl::testing {
namespace {

TEST(EdgeSpeedTest, TheModemIdChoosesTheSpeedText)
{
    const struct {
        int id;
        const char* text;
    } cases[] = {{1801, "EDGE  max. 214.4 kbps (4+1)"}, {1802, "EDGE  max. 214.4 kbps (4+1)"}, {2903, "EDGE max. 236.8 Kbps"},
                 {2906, "EDGE max. 236.8 Kbps"},        {2908, "EDGE max. 236.8 Kbps"},        {2904, "EDGE max. 160 kbps"},
                 {0, "EDGE max. 160 kbps"}};
    for (const auto& c : cases) {
        auto phone = std::make_shared<klPhone>();
        phone->mModemID = c.id;
        Devices().mPhone = phone;
        EXPECT_EQ(GlobalsAndUtils::GUI_SetEdgeSpeed(QStringLiteral("GPRS / "), QStringLiteral("!")),
                  QStringLiteral("GPRS / ") + QString::fromLatin1(c.text) + u'!')
            << c.id;
    }
    Devices().mPhone.reset();
    EXPECT_THROW(GlobalsAndUtils::GUI_SetEdgeSpeed(QString(), QString()), NilObjectException);
    resetDevices();
}

}  // namespace
}  // namespace cvl::testing
