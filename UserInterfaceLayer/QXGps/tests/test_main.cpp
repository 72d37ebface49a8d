// The GPS tests run with an application object (the provider's hand-offs go through the main
// thread's event loop) in a fixed time zone, UTC+1.
#include <QCoreApplication>

#include <ctime>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("TZ", "CET-1");
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
