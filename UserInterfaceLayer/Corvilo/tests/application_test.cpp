// The application object, the start options, the strings tables and the hook points of the
// shipped edition.
#include "app_fixture.h"

#include "app/QXCVLApplication.h"
#include "core/QXCVLException.h"
#include "QXCVLHooksFactory.h"
#include "app/QXCVLManager.h"
#include "core/QXCVLStrings.h"

#include "corvilo/plist.h"

#include <testsupport/mapped.h>
#include <testsupport/pump.h>

#include <QLocale>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>

using namespace cvl;

// An exception thrown by a handler must not end the event loop. Two zero timers throw different
// kinds, a CVL_RAISE and a standard exception, and the 1 ms timer must still fire within five
// seconds.
TEST(AppObject, AFailingHandlerEndsOnlyItsOperation)
{
    ASSERT_NE(QXCVLApplication::instance(), nullptr);
    bool after = false;
    QTimer::singleShot(0, [] { CVL_RAISE("NSException", "broken handler"); });
    QTimer::singleShot(0, [] { throw std::runtime_error("broken too"); });
    QTimer::singleShot(1, [&] { after = true; });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return after; }, 5000));
}

TEST(AppObject, QuitRequestsFollowTheAnswer)
{
    QXCVLApplication* app = QXCVLApplication::instance();
    int asked = 0;
    int quits = 0;
    // The connection lives as long as this local object, so the lambda can't touch the local
    // counter after the test.
    QObject guard;
    QObject::connect(app, &QCoreApplication::aboutToQuit, &guard, [&] { ++quits; });
    // "Later" and "cancel" leave the application running; the later "yes" ends it.
    app->setShouldTerminate([&] { return ++asked == 1 ? TerminateReply::Later : TerminateReply::Cancel; });
    app->terminate();
    app->terminate();  // the answer is still to come: not asked again
    EXPECT_EQ(asked, 1);
    // A negative reply settles the pending request, so the next terminate() asks again: asked goes
    // from 1 to 2, and this time the answer is Cancel.
    app->replyToApplicationShouldTerminate(false);
    app->terminate();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(quits, 0);
    // The handler captures a local by reference and the application object outlives the test, so
    // it has to be removed here.
    app->setShouldTerminate(nullptr);
}

// A menu bar asks the style for its extension arrows when it is made; they come without any
// image-format plug-in loaded (Qt's common style would load all of them to read its PNGs).
TEST(AppObject, MenuBarsLoadNoImagePlugin)
{
    // If a plug-in were already mapped, the check at the end could not tell whether the menu bar
    // or the icons had loaded it.
    ASSERT_FALSE(testsupport::isMapped("/imageformats/"));
    QMenuBar bar;
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon icon = QApplication::style()->standardIcon(which);
        ASSERT_FALSE(icon.isNull()) << which;
        EXPECT_EQ(icon.availableSizes().size(), 3) << which;
    }
    EXPECT_FALSE(testsupport::isMapped("/imageformats/"));
}

// The option must match exactly: lower case, a dash instead of the slash and a trailing space are
// each refused, while /SMS counts even after an unrelated argument. The flag is global, so it is
// cleared before and after.
TEST(AppObject, StartOptions)
{
    g_openSMSWindowAtStart = false;
    readStartOptions({QStringLiteral("/sms"), QStringLiteral("-SMS"), QStringLiteral("/SMS ")});
    EXPECT_FALSE(g_openSMSWindowAtStart);
    readStartOptions({QStringLiteral("-psn_0_1"), QStringLiteral("/SMS")});
    EXPECT_TRUE(g_openSMSWindowAtStart);
    g_openSMSWindowAtStart = false;
}

namespace {

// Adds hand-written strings tables to the temporary share folder. The default locale is
// process-wide, so it is put back before the base class removes the environment.
class AppStrings : public apptest::AppRoot {
protected:
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        QXCVLStrings::reset();
        AppRoot::TearDown();
    }
    // Writes one table as strings/<language>/<name>.plist in the share folder. Tests call
    // QXCVLStrings::reset() after it so that lookups see the new texts.
    void table(const QString& language, const QString& name, const QVariantMap& texts)
    {
        const QString dir = share + QStringLiteral("/strings/") + language;
        QDir().mkpath(dir);
        corvilo::plist::writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".plist"), texts);
    }
};

}  // namespace

TEST_F(AppStrings, LanguageThenEnglishThenTheKey)
{
    table(QStringLiteral("en"), QStringLiteral("Localizable"), {{"Quit", "Quit"}, {"Only_English", "English"}});
    table(QStringLiteral("de"), QStringLiteral("Localizable"), {{"Quit", "Beenden"}});
    table(QStringLiteral("de"), QStringLiteral("Edition"), {{"SIM card not allowed", "SIM-Karte nicht erlaubt"}});
    // The locale is de_DE while the folder is plain "de", so the lookup has to find the table by
    // language without the country.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QXCVLStrings::reset();
    EXPECT_EQ(QXCVLStrings::localized(QStringLiteral("Quit")), QStringLiteral("Beenden"));
    EXPECT_EQ(QXCVLStrings::localized(QStringLiteral("Only_English")), QStringLiteral("English"));
    EXPECT_EQ(QXCVLStrings::localized(QStringLiteral("No such key %d")), QStringLiteral("No such key %d"));
    EXPECT_EQ(QXCVLStrings::localized(QStringLiteral("SIM card not allowed"), QStringLiteral("Edition")),
              QStringLiteral("SIM-Karte nicht erlaubt"));
    // Tables don't stand in for each other: "Quit" is translated in Localizable but absent from
    // Edition, so the key itself comes back.
    EXPECT_EQ(QXCVLStrings::localized(QStringLiteral("Quit"), QStringLiteral("Edition")), QStringLiteral("Quit"));
    EXPECT_EQ(QXCVLStrings::localized(QString()), QString());
}

TEST_F(AppStrings, ShippedTableHoldsTheIdentifierKeys)
{
    // Points at the source tree's resources instead of the temporary copy, so the tables tested
    // are the shipped ones.
    setEnv("CORVILO_SHARE_DIR", QStringLiteral(CORVILO_SOURCE_DIR "/UserInterfaceLayer/Corvilo/resources"));
    QXCVLStrings::reset();
    for (const char* key : {"Not_Connectable_Description", "Disconnect_Before_Close_Main_Win_Info"}) {
        const QString text = QXCVLStrings::localized(QLatin1String(key));
        EXPECT_FALSE(text.isEmpty());
        // A missing key comes back as itself, so a text that differs from its key shows that the
        // table holds it.
        EXPECT_NE(text, QLatin1String(key));
    }
}

TEST_F(AppStrings, ShippedEditionConfiguresNoHooks)
{
    // install() reports false when there is nothing to install; the lookups below must work
    // regardless.
    ASSERT_FALSE(QXCVLHooksFactory::getInstance().install());  // an empty table
    for (const char* point : {"/corvilo/Activities/GetGSMNetworkInfo/After/Hook", "/corvilo/Activities/CreateNewProfile/Hook",
                              "/corvilo/Activities/Connect/After/Hook", "/corvilo/Activities/MainMenuTune/Hook",
                              "/corvilo/Activities/NoSuchPoint/Hook"}) {
        // A point without a configured hook, even an unknown name like NoSuchPoint, still gives an
        // object whose exec returns an invalid QVariant, so callers can run it without a null
        // check.
        auto hook = QXCVLHooksFactory::getInstance().hookAtPoint(QLatin1String(point));
        ASSERT_NE(hook, nullptr) << point;
        EXPECT_FALSE(hook->exec(QVariant()).isValid());
    }
}
