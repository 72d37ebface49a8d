/*
 * Runs the registered googletest cases under one QXCVLApplication made beforehand.
 */
#include "app/QXCVLApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    cvl::QXCVLApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
