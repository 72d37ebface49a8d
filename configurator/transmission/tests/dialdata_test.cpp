// The dial data dialog, offscreen: when it shows, what its fields start with, Continue, text 420,
// the close box, and the circuit-mode profile filled through it.
#include "cvl/gprssettings.h"
#include "profile_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

using namespace cvl;
using namespace cvl::GlobalsAndUtils;
using profile_test::ProfileSession;

namespace {

QLineEdit* field(const char* name)
{
    return WindowGSMInfoEingabe::instance().findChild<QLineEdit*>(QString::fromLatin1(name));
}

QPushButton* continueButton()
{
    return WindowGSMInfoEingabe::instance().findChild<QPushButton*>(QStringLiteral("PushButtonContinue"));
}

struct Shown {
    bool shown = false;
    QString phone, user, password;
};

// Calls getDialUserPassword; while the dialog shows, records its fields and runs `user`.
bool callDialog(const QStringList& args, Shown& seen, const std::function<void(WindowGSMInfoEingabe&)>& user)
{
    WindowGSMInfoEingabe& dialog = WindowGSMInfoEingabe::instance();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog.isVisible() || QApplication::activeModalWidget() != &dialog)
            return;
        poll.stop();
        seen.shown = true;
        seen.phone = field("EditFieldPhoneNumber")->text();
        seen.user = field("EditFieldUserName")->text();
        seen.password = field("EditFieldPassword")->text();
        user(dialog);
    });
    poll.start();
    return dialog.getDialUserPassword(args[0], args[1], args[2], args[3], args[4]);
}

void typeAndContinue(const char* phone, const char* user, const char* password)
{
    field("EditFieldPhoneNumber")->setText(QString::fromUtf8(phone));
    field("EditFieldUserName")->setText(QString::fromUtf8(user));
    field("EditFieldPassword")->setText(QString::fromUtf8(password));
    QTest::mouseClick(continueButton(), Qt::LeftButton);
}

}  // namespace

class DialDataDialog : public ProfileSession {};

TEST_F(DialDataDialog, ShowsOnlyWhenDialDataAreMissing)
{
    struct Case {
        const char* name;
        QStringList args;
        bool vpn, manual;
        bool shown;
        QStringList result;  // dialnumber, username, password after the call (without typing)
        QStringList fields;  // phone, user, password as shown
    } cases[] = {
        {"empty dial number", {"", "user", "pw", "", ""}, false, false, true, {"", "user", "pw"}, {"", "user", "pw"}},
        {"both placeholders", {"0800", "[Insert User Name]", "[Insert Password]", "", ""}, false, false, true,
         {"0800", "", ""}, {"0800", "", ""}},
        {"placeholders in other case, inside longer text", {"0800", "x[insert user NAME]y", "[INSERT PASSWORD]!", "", ""},
         false, false, true, {"0800", "", ""}, {"0800", "", ""}},
        {"one placeholder only", {"0800", "[Insert User Name]", "pw", "", ""}, false, false, false,
         {"0800", "[Insert User Name]", "pw"}, {}},
        {"complete", {"0800", "user", "pw", "su", "sp"}, false, false, false, {"0800", "user", "pw"}, {}},
        {"setting values without manual choice", {"0800", "user", "pw", "su", "sp"}, true, false, false,
         {"0800", "user", "pw"}, {}},
        {"setting password with manual choice", {"0800", "user", "pw", "", "sp"}, true, true, false,
         {"0800", "user", "sp"}, {}},
        {"setting values replace the placeholders", {"0800", "[Insert User Name]", "[Insert Password]", "su", "sp"},
         true, true, false, {"0800", "su", "sp"}, {}},
    };
    for (const Case& c : cases) {
        VPN = c.vpn;
        OPS_Manually = c.manual;
        Shown seen;
        // Closing the window keeps the values the call set.
        const bool went = callDialog(c.args, seen, [](WindowGSMInfoEingabe& d) { d.reject(); });
        EXPECT_EQ(seen.shown, c.shown) << c.name;
        EXPECT_EQ(went, !c.shown) << c.name;
        WindowGSMInfoEingabe& d = WindowGSMInfoEingabe::instance();
        EXPECT_EQ((QStringList{d.dialnumber, d.username, d.password}), c.result) << c.name;
        if (c.shown) {
            EXPECT_EQ((QStringList{seen.phone, seen.user, seen.password}), c.fields) << c.name;
        }
    }
}

TEST_F(DialDataDialog, ContinueRuleTextsAndSecondCall)
{
    WindowGSMInfoEingabe& d = WindowGSMInfoEingabe::instance();
    EXPECT_EQ(d.windowTitle(), texte(419));
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("StaticTextPhoneNumber"))->text(), texte(340) + u':');
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("StaticTextPassword"))->text(), texte(400));
    EXPECT_EQ(continueButton()->text(), texte(137));
    EXPECT_EQ(continueButton()->geometry(), QRect(307, 167, 100, 20));
    EXPECT_EQ(field("EditFieldPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("PushButtonCancel"))->isEnabled());

    Shown seen;
    QString message;
    bool enabledEmpty = true, enabledOneChar = false;
    const bool went = callDialog({"", "", "", "", ""}, seen, [&](WindowGSMInfoEingabe& dialog) {
        enabledEmpty = continueButton()->isEnabled();
        QTest::keyClicks(field("EditFieldUserName"), QStringLiteral("u"));
        enabledOneChar = continueButton()->isEnabled();
        // Continue without a phone number: text 420, the dialog stays.
        QTimer::singleShot(20, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
            QTimer::singleShot(20, [&] {
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(field("EditFieldUserName")->text(), QStringLiteral("u"));
                QDir().mkpath(QStringLiteral(CVL_TEST_ARTIFACTS));
                dialog.grab().save(QStringLiteral(CVL_TEST_ARTIFACTS "/WindowGSMInfoEingabe.png"));
                typeAndContinue(" ", "first user", "first pw");  // one blank is a phone number
            });
        });
        QTest::mouseClick(continueButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(went);
    EXPECT_FALSE(enabledEmpty);
    EXPECT_TRUE(enabledOneChar);
    EXPECT_EQ(message, texte(420));
    EXPECT_EQ((QStringList{d.dialnumber, d.username, d.password}), (QStringList{" ", "first user", "first pw"}));

    // A second call shows its own values, not what was typed before.
    Shown second;
    EXPECT_TRUE(callDialog({"", "again", "pw2", "", ""}, second, [](WindowGSMInfoEingabe&) {
        typeAndContinue("0301234", "again", "pw2");
    }));
    EXPECT_EQ((QStringList{second.phone, second.user, second.password}), (QStringList{"", "again", "pw2"}));
    EXPECT_EQ(d.dialnumber, QStringLiteral("0301234"));
}

TEST_F(DialDataDialog, CircuitModeProfileTakesTheTypedValues)
{
    UebertragungsparameterIndex = 5;
    Anzeige = QStringLiteral("ISDN (V.110 1+1)");
    GUsername = QStringLiteral("[Insert User Name]");
    GPassword = QStringLiteral("[Insert Password]");
    WinWaitProfile::Show();
    Shown seen;
    bool waitWindowOpen = true;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        WindowGSMInfoEingabe& d = WindowGSMInfoEingabe::instance();
        if (QApplication::activeModalWidget() != &d)
            return;
        poll.stop();
        seen.shown = true;
        waitWindowOpen = WinWaitProfile::isOpen();
        typeAndContinue("0301234", "", "p w;\"");
    });
    poll.start();
    DialupNetwork::Make_GPRSsettings();
    CVLProfile profile;
    ASSERT_TRUE(profile.loadValues());
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(waitWindowOpen);
    const QStringList v = profile.serialize();
    EXPECT_EQ(v[3], QStringLiteral("ISDN (V.110 1+1)"));
    EXPECT_EQ(v[4], QString());  // circuit modes send an empty user name as it is
    EXPECT_EQ(v[5], QStringLiteral("p w;\""));
    EXPECT_EQ(v[6], QStringLiteral("0.0.0.0,0.0.0.0"));
    EXPECT_EQ(v[7], QStringLiteral("0301234"));
    EXPECT_EQ(v[8], QStringLiteral("110"));
    EXPECT_EQ(v[0], QStringLiteral("HUAWEI E220 <hex>54C3AB7374204E6574<hexEnd> ISDN (V.110 1+1)"));

    // The close box cancels: nothing comes back.
    QTimer::singleShot(50, [] { WindowGSMInfoEingabe::instance().reject(); });
    CVLProfile cancelled;
    EXPECT_FALSE(cancelled.loadValues());
}
