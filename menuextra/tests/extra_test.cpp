// The menu-bar item offscreen: menu items by tag, the status window rule, the scrolling text and
// the item's widths, with screenshots of the panel and the status window.
#include "QXCVLMenuExtra.h"

#include <QXControls/QXStatusWindow.h>
#include <QXNetWorker/QXCVLFinder.h>
#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXCVLProfile.h>
#include <QXNetWorker/QXCVLProfilesManager.h>

#include "testsupport/pump.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qxnetworker::QXCVLPreferencesStorage;

namespace {

void saveShot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(CORVILO_TEST_ARTIFACTS "/menuextra"));
    widget->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/menuextra/") + name + QStringLiteral(".png"));
}

class Extra : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("CORVILO_ROOT", root.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        QXCVLPreferencesStorage::releaseInstance();
        QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
        QXCVLMobileConnector::Dependencies deps;
        deps.startDaemon = [] { return true; };
        deps.isCVLLaunched = [] { return false; };
        deps.cvlPath = [] { return QString(); };  // no main application: no connection manager
        deps.notifications = nullptr;
        extra = std::make_unique<QXCVLMenuExtra>(deps);
    }
    void TearDown() override
    {
        extra.reset();
        qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
        QXCVLPreferencesStorage::releaseInstance();
    }
    static void setPreference(const char* key, bool value)
    {
        QXCVLPreferencesStorage::getInstance()->setValue(value, QLatin1String(key));
        QXCVLPreferencesStorage::getInstance()->store();
    }
    QAction* item(int tag)
    {
        for (QAction* a : extra->menu()->actions())
            if (!a->isSeparator() && a->property("tag").toInt() == tag) return a;
        return nullptr;
    }

    QTemporaryDir root;
    std::unique_ptr<QXCVLMenuExtra> extra;
};

}  // namespace

TEST_F(Extra, MenuItemsByTag)
{
    EXPECT_EQ(extra->menu()->objectName(), QStringLiteral("cvl_menu_extra"));
    setPreference("MenuExtraShowConnectionTime", false);
    setPreference("MenuExtraShowConnectionStatus", true);
    setPreference("MenuExtraShowConnectionStatusWindow", false);
    for (QAction* a : extra->menu()->actions())
        if (!a->isSeparator()) extra->cvlValidateMenuItem(a);
    struct Row {
        int tag;
        bool enabled;
        bool checked;
    } rows[] = {{9000, false, false}, {9001, true, false}, {9002, true, true}, {9003, true, false},
                {9010, true, false}, {0, true, false}};
    for (const Row& r : rows) {
        QAction* a = item(r.tag);
        ASSERT_NE(a, nullptr) << r.tag;
        EXPECT_EQ(a->isEnabled(), r.enabled) << r.tag;
        EXPECT_EQ(a->isChecked(), r.checked) << r.tag;
    }

    // A profile without a reachable main application: "Connect..." stays off (not ready).
    auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
    qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
    p->setDeviceName(QStringLiteral("ttyUSB0"));
    profiles->setDefault(p.get());
    extra->cvlValidateMenuItem(item(9000));
    EXPECT_EQ(item(9000)->text(), QStringLiteral("Connect..."));
    EXPECT_FALSE(item(9000)->isEnabled());

    // A switch flips its preference and its check mark.
    extra->cvlShowTime();
    EXPECT_TRUE(QXCVLPreferencesStorage::getInstance()->getValueForPreference("MenuExtraShowConnectionTime").toBool());
    EXPECT_TRUE(item(9001)->isChecked());
}

TEST_F(Extra, StatusWindowOnlyWithBothPreferences)
{
    struct Case {
        bool window, inMenuBar, shown;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        setPreference("MenuExtraShowConnectionStatusWindow", c.window);
        setPreference("ShowCVLStatusInMenuBar", c.inMenuBar);
        extra->operationDidStart(2);
        extra->statusDidChangeEx(QStringLiteral("Initializing device..."));
        extra->operationProgress(0.5f);
        QXStatusWindow* window = extra->statusWindowController()->window();
        EXPECT_EQ(window->isVisible(), c.shown) << c.window << c.inMenuBar;
        if (c.shown) {
            testsupport::pumpUntil([&] { return !window->isAnimating(); }, 5000);
            saveShot(window, QStringLiteral("status_window"));
        }
        extra->operationDidFinish(0);
        testsupport::pumpUntil([&] { return !window->isVisible(); }, 5000);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(Extra, StatusTextScrollsAtHundredOrStaysAtTheIcon)
{
    setPreference("MenuExtraShowConnectionStatus", false);
    extra->statusDidChange(QStringLiteral("Core Init..."));
    EXPECT_EQ(extra->statusString(), QStringLiteral("Core Init..."));
    EXPECT_FALSE(extra->isScrolling());
    testsupport::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(extra->viewWidth(), 22);

    setPreference("MenuExtraShowConnectionStatus", true);
    extra->statusDidChange(QStringLiteral("Get Net Info..."));
    EXPECT_TRUE(extra->isScrolling());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->viewWidth() == 100; }, 10000));
    extra->extraView()->repaint();
    saveShot(extra->extraView(), QStringLiteral("panel_scrolling"));

    // An error keeps the text scrolling; the end shrinks the item to the icon.
    extra->operationDidFinishWithError(-1);
    EXPECT_TRUE(extra->isScrolling());
    extra->operationDidFinish(0);
    EXPECT_FALSE(extra->isScrolling());
    EXPECT_TRUE(extra->statusString().isEmpty());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->viewWidth() == 22; }, 10000));
}

TEST_F(Extra, TextRepeatsWithATwentyPixelGap)
{
    // A 40-pixel text: 60 ticks bring the offset back to 0.
    EXPECT_EQ(QXCVLMenuExtra::wrappedOffset(59, 40), 59);
    EXPECT_EQ(QXCVLMenuExtra::wrappedOffset(60, 40), 0);
    EXPECT_EQ(QXCVLMenuExtra::wrappedOffset(61, 40), 1);

    // The same through the drawing of a real text.
    extra->updateStatus(QStringLiteral("Connecting..."));
    const QImage first = extra->renderExtraImage();
    const int tw = QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Connecting..."));
    for (int i = 0; i < tw + 20; ++i) extra->renderExtraView();
    const QImage again = extra->renderExtraImage();
    EXPECT_EQ(extra->windowOffset(), 0);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.size(), QSize(100, 22));
}

TEST_F(Extra, IconIsTheBundleImageAtSixteenPixels)
{
    // The picture at the icon's width is the image "cvl_status_item", scaled; the roaming alert
    // shows the same image.
    ASSERT_EQ(extra->viewWidth(), 22);
    const QImage icon = extra->image();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(16, 16));
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) opaque += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(opaque, 20);
    EXPECT_LT(opaque, 16 * 16 / 2);
    EXPECT_FALSE(QPixmap(QStringLiteral(":/menuextra/cvl_status_item.png")).isNull());
}

TEST(ExtraPlacement, TheStatusWindowStaysInsideTheScreenThatHoldsTheTray)
{
    const QSize window(300, 120);
    const QRect right(1024, 0, 1280, 1024);  // a second screen right of the first
    struct Row {
        const char* where;
        QRect item, screen;
        QPoint expected;
    } rows[] = {
        {"top panel", QRect(500, 0, 22, 22), QRect(0, 0, 1024, 768), QPoint(500, 22)},
        {"bottom panel: above the item", QRect(500, 746, 22, 22), QRect(0, 0, 1024, 768), QPoint(500, 626)},
        {"right edge", QRect(1000, 0, 22, 22), QRect(0, 0, 1024, 768), QPoint(724, 22)},
        {"bottom right of the second screen", QRect(2280, 1002, 22, 22), right, QPoint(2004, 882)},
        {"left edge of the second screen", QRect(1030, 0, 22, 22), right, QPoint(1030, 22)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(QXCVLMenuExtra::positionInScreen(r.item, window, r.screen), r.expected) << r.where;
}

TEST_F(Extra, WithTheMainApplicationRunningItsReadinessDecidesConnect)
{
    struct Proxy : qxnetworker::QXCVLExternalCommProtocol {
        bool busy, ready;
        Proxy(bool b, bool r) : busy(b), ready(r) {}
        void invokeProcess() override {}
        bool cvlIsBusy() override { return busy; }
        bool cvlIsReadyForInvocation() override { return ready; }
        void invokeConfiguration() override {}
    };
    auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
    qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
    p->setDeviceName(QStringLiteral("ttyUSB0"));
    profiles->setDefault(p.get());
    struct Row {
        bool busy, ready, enabled;
    } rows[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const Row& r : rows) {
        QXCVLMobileConnector::Dependencies deps;
        deps.startDaemon = [] { return true; };
        deps.isCVLLaunched = [] { return true; };
        deps.cvlPath = [] { return QString(); };
        deps.cvlProxy = [r](double) { return std::make_unique<Proxy>(r.busy, r.ready); };
        QXCVLMenuExtra launched(deps);
        launched.beginExtraMenu();
        QAction* connect = nullptr;
        for (QAction* a : launched.menu()->actions())
            if (a->property("tag").toInt() == 9000) connect = a;
        ASSERT_NE(connect, nullptr);
        launched.cvlValidateMenuItem(connect);
        EXPECT_EQ(connect->text(), QStringLiteral("Connect..."));
        EXPECT_EQ(connect->isEnabled(), r.enabled) << "busy " << r.busy << " ready " << r.ready;
        launched.endExtraMenu();
    }
}
