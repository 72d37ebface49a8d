// A widget application, the texts of one language and a settings folder for each test (the
// window layer's tests and the main window's).
#pragma once

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/constants.h"
#include "cvl/enginehooks.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace cvl::testing {

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "cvl_window_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Saves a picture of a window under the build's test artifacts.
inline void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + u'/' + name + QStringLiteral(".png")));
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(dir.isValid());
        resetEngine();
        resetApp();
        GlobalsAndUtils::resetToStartValues();
        DialupNetwork::Make_Shortcuts();
        GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        GlobalsAndUtils::Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        QDir().mkpath(GlobalsAndUtils::Ordner_Specific);
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
    }

    void TearDown() override
    {
        resetEngine();
        resetApp();
    }

    QTemporaryDir dir;
};

}  // namespace cvl::testing
