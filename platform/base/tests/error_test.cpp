/*
 * Throws and reports through the two error macros while stderr is captured, then checks the
 * exception and the printed lines.
 */
#include "corvilo/error.h"

#include <gtest/gtest.h>

TEST(Error, ThrownTextIsPrintedWithFileAndLine)
{
    testing::internal::CaptureStderr();
    try {
        QX_THROW("Bad thing");
        // Reached only when the macro did not throw.
        FAIL();
    } catch (const corvilo::QXException& e) {
        EXPECT_EQ(e.text(), "Bad thing");
        EXPECT_STREQ(e.what(), "Bad thing");
        EXPECT_GT(e.line(), 0);
    }
    QX_REPORT_ERROR("Soft failure");
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("EXCEPTION: Bad thing. In "), std::string::npos) << out;
    EXPECT_NE(out.find("error_test.cpp, line "), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Soft failure. In "), std::string::npos) << out;
}
