// A widget application, the texts of one language, a settings folder and a fresh main window for
// each test.
#pragma once

#include "dialogs_fixture.h"

#include "cvl/engineclock.h"
#include "cvl/klphone.h"
#include "cvl/mainwindow.h"

namespace cvl::testing {

// Messages shown, recorded.
class RecordingHooks : public CoreHooks {
public:
    explicit RecordingHooks(QStringList& shown) : m_shown(shown) {}
    void showMessage(const QString& text, cvl::MessageIcon) override { m_shown.append(text); }

private:
    QStringList& m_shown;
};

class MainWindowFixture : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        App().setHooks(std::make_unique<RecordingHooks>(messages));
        EngineClock::setTimeScale(0.02);
    }

    void TearDown() override
    {
        DialogsTest::TearDown();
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

    QStringList messages;
};

}  // namespace cvl::testing
