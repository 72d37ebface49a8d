// The GPS window's tests need a widget application (offscreen) in a fixed time zone, UTC+1.
#include <QApplication>

#include <ctime>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("TZ", "CET-1");
    tzset();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
