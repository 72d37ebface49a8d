// A widget application, the texts of one language, a settings folder and a fresh main window for
// each test.
#pragma once

#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/engineclock.h"
#include "cvl/enginehooks.h"
#include "cvl/klphone.h"
#include "cvl/mainwindow.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cvl::testing {

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "cvl_mainwindow_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

inline void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + u'/' + name + QStringLiteral(".png")));
}

// Messages shown, recorded.
class RecordingHooks : public CoreHooks {
public:
    explicit RecordingHooks(QStringList& shown) : m_shown(shown) {}
    void showMessage(const QString& text) override { m_shown.append(text); }

private:
    QStringList& m_shown;
};

class MainWindowFixture : public ::testing::Test {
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
        App().setHooks(std::make_unique<RecordingHooks>(messages));
        EngineClock::setTimeScale(0.02);
    }

    void TearDown() override
    {
        resetEngine();
        resetApp();
        EngineClock::setTimeScale(1.0);
    }

    // Shows the window as after the identification (with its device caption, so that its
    // activation keeps it shown).
    void show()
    {
        c("Label_Geraet").setText(GlobalsAndUtils::texte(2));
        window().widget()->show();
    }

    MainWindow6& window() { return mainWindow6(); }
    RuntimeControl& c(const char* name, int index = -1)
    {
        return index < 0 ? window().control(QString::fromLatin1(name)) : window().control(QString::fromLatin1(name), index);
    }
    bool seen(const char* name, int index = -1) { return c(name, index).widget()->isVisibleTo(window().widget()); }

    QTemporaryDir dir;
    QStringList messages;
};

}  // namespace cvl::testing
