// The custom settings sheet: what it shows, what Save stores and refuses, and what Close keeps.
#include "dialogs_fixture.h"

#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/engineclock.h"
#include "cvl/eingabevpn.h"
#include "cvl/networkselect.h"
#include "cvl/preferences.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace cvl::testing {
namespace {

using GlobalsAndUtils::texte;

class RecordingHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.push_back(text); }
    std::vector<QString> messages;
};

class EingabeVPNTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        auto hooks = std::make_unique<RecordingHooks>();
        recorded = hooks.get();
        App().setHooks(std::move(hooks));
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        GlobalDBProperties::choosedOperator.reset();
        ctrl = std::make_unique<ctrl_networkselect>();
        EingabeVPNWindow::setNetworkModel([this] { return &model; });
        Engine().mDeadlockTimer = &watchdog;
        GlobalsAndUtils::Sichernsettings = 1;
        GlobalsAndUtils::FirstRun = 0;
        App().appPreferences = std::make_unique<appPreferences>();
    }

    void TearDown() override
    {
        dropEingabeVPN();
        EingabeVPNWindow::setNetworkModel({});
        Engine().mDeadlockTimer = nullptr;
        Communication::SetBefehl(0);
        ctrl.reset();
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        DialogsTest::TearDown();
    }

    static QLineEdit* edit(EingabeVPNWindow& w, const char* name)
    {
        return qobject_cast<QLineEdit*>(w.control(name).widget());
    }

    // Types into the field as a user would (the entry limit applies).
    static void type(EingabeVPNWindow& w, const char* name, const QString& text)
    {
        QLineEdit* field = edit(w, name);
        field->clear();
        QTest::keyClicks(field, text);
    }

    QString settingsFile() const
    {
        QFile file(GlobalsAndUtils::Ordner_Specific + QStringLiteral("HSCSD Info.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    RecordingHooks* recorded = nullptr;
    std::unique_ptr<ctrl_networkselect> ctrl;
    mdl_networkselect model{[this] { return ctrl.get(); }};
    klTimer watchdog{60000, 0};
};

TEST_F(EingabeVPNTest, OpensEmptyWithThePlaceholdersAsHintsTextsAndLimits)
{
    EingabeVPNWindow& w = openEingabeVPNSheet();
    ASSERT_EQ(GlobalsAndUtils::EingabeVPN, &w);
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig) << "nothing is stored before Save";
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.frame()->isModal());
    EXPECT_EQ(w.WindowWidth(), 347);
    EXPECT_EQ(w.WindowHeight(), 243);
    EXPECT_EQ(w.frame()->minimumSize(), QSize(64, 64));
    EXPECT_FALSE(w.frame()->windowFlags() & Qt::WindowCloseButtonHint);

    EXPECT_EQ(w.Title(), texte(358));
    EXPECT_EQ(w.control("PushButtonSave").Text(), texte(397));
    EXPECT_EQ(w.control("PushButtonQuit").Text(), texte(398));
    EXPECT_EQ(w.control("Text_VPN_SettingName").Text(), texte(339) + u':');
    EXPECT_EQ(w.control("Text_VPN_APN").Text(), QStringLiteral("APN:"));
    EXPECT_EQ(w.control("Text_VPN_UN").Text(), texte(401));
    EXPECT_EQ(w.control("Text_VPN_PW").Text(), texte(400));
    EXPECT_EQ(w.control("Text_VPN_DNS1").Text(), QStringLiteral("DNS1:"));
    EXPECT_EQ(w.control("Text_VPN_DNS2").Text(), QStringLiteral("DNS2:"));

    EXPECT_EQ(w.control("Edit_VPN_Name").Text(), texte(358));
    EXPECT_FALSE(w.control("Edit_VPN_Name").widget()->isEnabled());
    const struct {
        const char* field;
        const char* hint;
    } fields[] = {{"Edit_VPN_APN", "my.APN.com"}, {"Edit_VPN_UN", "my_username"}, {"Edit_VPN_PW", ""},
                  {"Edit_VPN_DNS1", "000.000.000.000"}, {"Edit_VPN_DNS2", "000.000.000.000"}};
    for (const auto& f : fields) {
        EXPECT_TRUE(w.control(f.field).Text().isEmpty()) << f.field;
        EXPECT_EQ(edit(w, f.field)->placeholderText(), QString::fromLatin1(f.hint)) << f.field;
    }
    EXPECT_EQ(edit(w, "Edit_VPN_PW")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QPushButton*>(w.control("PushButtonSave").widget())->isDefault());
    w.frame()->activateWindow();
    EXPECT_EQ(w.frame()->focusWidget(), w.control("Edit_VPN_APN").widget());

    screenshot(*w.frame(), QStringLiteral("EingabeVPNWindow"));

    const struct {
        const char* field;
        int limit;
    } limits[] = {{"Edit_VPN_APN", 35}, {"Edit_VPN_UN", 25}, {"Edit_VPN_PW", 25}, {"Edit_VPN_DNS1", 15},
                  {"Edit_VPN_DNS2", 15}};
    for (const auto& l : limits) {
        type(w, l.field, QString(40, u'x'));
        EXPECT_EQ(w.control(l.field).Text().size(), l.limit) << l.field;
    }
}

TEST_F(EingabeVPNTest, OpeningAVisibleSheetAgainRefillsItAClosedOneIsReplaced)
{
    GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>(
        QStringLiteral("own.apn"), true, QStringLiteral("me"), true, QStringLiteral("pw"), false, QString(), QString());
    EingabeVPNWindow& first = openEingabeVPNSheet();
    type(first, "Edit_VPN_APN", QStringLiteral("typed.apn"));
    EXPECT_EQ(&openEingabeVPNSheet(), &first);
    EXPECT_EQ(first.control("Edit_VPN_APN").Text(), QStringLiteral("own.apn"));

    // Close discards the edits and touches nothing; the sequencer is idle, so the watchdog stays off.
    type(first, "Edit_VPN_APN", QStringLiteral("typed.apn"));
    const auto stored = GlobalDBProperties::customSettingsConfig;
    QTest::mouseClick(first.control("PushButtonQuit").widget(), Qt::LeftButton);
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(watchdog.Mode(), 0);
    EXPECT_EQ(GlobalDBProperties::customSettingsConfig, stored);
    EXPECT_TRUE(GlobalsAndUtils::VPN_Info.isEmpty());
    EXPECT_TRUE(settingsFile().isEmpty());

    EingabeVPNWindow& second = openEingabeVPNSheet();
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(GlobalsAndUtils::EingabeVPN, &second);
    EXPECT_EQ(second.control("Edit_VPN_APN").Text(), QStringLiteral("own.apn"));
}

TEST_F(EingabeVPNTest, WithoutAnOwnSettingTheFieldsStartFromThePlanInUse)
{
    auto gprs = [](const QString& apn, bool dnsAuto) {
        auto plan = std::make_shared<ConfigGPRS>(7, QStringLiteral("Web"), true, QStringLiteral("web"), true,
                                                 QStringLiteral("secret"), 1);
        plan->apn(apn);
        plan->dnsAuto(dnsAuto);
        plan->dns1(QStringLiteral("10.1.1.1"));
        plan->dns2(QStringLiteral("10.1.1.2"));
        return plan;
    };
    const auto placeholders = std::make_shared<ConfigCustomSettings>();
    const auto own = std::make_shared<ConfigCustomSettings>(QStringLiteral("own.apn"), true, QStringLiteral("me"), true,
                                                            QStringLiteral("pw"), false, QStringLiteral("1.2.3.4"),
                                                            QString());
    const struct {
        const char* what;
        std::shared_ptr<ConfigCustomSettings> stored;
        std::shared_ptr<Config> plan;
        QStringList fields;  // APN, user name, password, DNS 1, DNS 2
    } cases[] = {
        {"no setting, the plan's DNS automatic", nullptr, gprs(QStringLiteral("web.brennvik.de"), true),
         {"web.brennvik.de", "web", "secret", "", ""}},
        {"placeholders read back, the plan's own DNS", placeholders, gprs(QStringLiteral("internet"), false),
         {"internet", "web", "secret", "10.1.1.1", "10.1.1.2"}},
        {"no setting, no plan", nullptr, nullptr, {"", "", "", "", ""}},
        {"an own setting wins over the plan", own, gprs(QStringLiteral("internet"), false),
         {"own.apn", "me", "pw", "1.2.3.4", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalDBProperties::customSettingsConfig = c.stored;
        EingabeVPNWindow& w = openEingabeVPNSheet(c.plan);
        QStringList shown;
        for (const char* field : {"Edit_VPN_APN", "Edit_VPN_UN", "Edit_VPN_PW", "Edit_VPN_DNS1", "Edit_VPN_DNS2"})
            shown.append(w.control(field).Text());
        EXPECT_EQ(shown, c.fields);
        EXPECT_EQ(w.control("Edit_VPN_Name").Text(), texte(358));
        EXPECT_EQ(GlobalDBProperties::customSettingsConfig, c.stored) << "opening stores nothing";
        if (c.plan && !c.stored)
            screenshot(*w.frame(), QStringLiteral("EingabeVPNWindow-from-plan"));
        w.PushButtonQuit_Action();
        EXPECT_EQ(GlobalDBProperties::customSettingsConfig, c.stored) << "Close stores nothing";
    }
}

TEST_F(EingabeVPNTest, WhatFollowsSaveAndCloseRunsOnlyForTheUsersOwnButton)
{
    struct Outcome {
        int saved = 0;
        int closed = 0;
    };
    auto opened = [](Outcome& o) -> EingabeVPNWindow& {
        EingabeVPNWindow& w = openEingabeVPNSheet();
        w.whenDone([&o] { ++o.saved; }, [&o] { ++o.closed; });
        EXPECT_TRUE(w.awaitsChoice());
        return w;
    };

    Outcome closed;
    QTest::mouseClick(opened(closed).control("PushButtonQuit").widget(), Qt::LeftButton);
    EXPECT_EQ(closed.saved, 0);
    EXPECT_EQ(closed.closed, 1);
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig);

    // A refused Save keeps the sheet waiting; the corrected Save is followed once, after storing.
    Outcome saved;
    EingabeVPNWindow& w = opened(saved);
    type(w, "Edit_VPN_APN", QStringLiteral("web;x"));
    QTest::mouseClick(w.control("PushButtonSave").widget(), Qt::LeftButton);
    EXPECT_EQ(saved.saved, 0);
    EXPECT_TRUE(w.awaitsChoice());
    type(w, "Edit_VPN_APN", QStringLiteral("web.example"));
    bool storedFirst = false;
    w.whenDone([&] { ++saved.saved; storedFirst = GlobalDBProperties::customSettingsConfig &&
                                                   GlobalDBProperties::customSettingsConfig->apn() == QStringLiteral("web.example"); },
               [&] { ++saved.closed; });
    QTest::mouseClick(w.control("PushButtonSave").widget(), Qt::LeftButton);
    EXPECT_EQ(saved.saved, 1);
    EXPECT_EQ(saved.closed, 0);
    EXPECT_TRUE(storedFirst);
    EXPECT_FALSE(w.isVisible());

    // Closed from outside, or opened again for another purpose: nothing follows.
    Outcome outside;
    opened(outside).dismiss();
    Outcome reopened;
    opened(reopened);
    EingabeVPNWindow& again = openEingabeVPNSheet();
    EXPECT_FALSE(again.awaitsChoice());
    again.PushButtonQuit_Action();
    EXPECT_EQ(outside.saved + outside.closed + reopened.saved + reopened.closed, 0);
}

TEST_F(EingabeVPNTest, SaveReplacesTheSettingAndRefreshesWhatUsesIt)
{
    const struct {
        const char* what;
        bool active;
        QString cid;
        QString expectedCid;
        int phase;  // the watchdog is armed only while a phase runs
    } cases[] = {
        {"chosen, context 3, phase 5 running", true, QStringLiteral("3"), QStringLiteral("3"), 5},
        {"not chosen, no context, sequencer idle", false, QString(), QStringLiteral("1"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalDBProperties::customSettingsActive = c.active;
        GlobalsAndUtils::GDCONT_CID = c.cid;
        GlobalsAndUtils::GDCONT_APN = QStringLiteral("before.apn");
        GlobalsAndUtils::GUsername = QStringLiteral("before");
        QFile::remove(GlobalsAndUtils::Ordner_Specific + QStringLiteral("HSCSD Info.txt"));
        watchdog.setMode(0);
        Communication::SetBefehl(c.phase);

        EingabeVPNWindow& w = openEingabeVPNSheet();
        const auto old = GlobalDBProperties::customSettingsConfig;
        type(w, "Edit_VPN_APN", QStringLiteral("web.example"));
        type(w, "Edit_VPN_UN", QStringLiteral("me"));
        type(w, "Edit_VPN_PW", QString());
        type(w, "Edit_VPN_DNS1", QStringLiteral("10.0.0.1"));
        type(w, "Edit_VPN_DNS2", QString());
        QTest::keyClick(edit(w, "Edit_VPN_DNS2"), Qt::Key_Return);  // Return presses Save

        const auto saved = GlobalDBProperties::customSettingsConfig;
        ASSERT_TRUE(saved);
        EXPECT_NE(saved, old);
        EXPECT_EQ(saved->apn(), QStringLiteral("web.example"));
        EXPECT_EQ(saved->username(), QStringLiteral("me"));
        EXPECT_TRUE(saved->password().isEmpty());
        EXPECT_TRUE(saved->useUsername());
        EXPECT_TRUE(saved->usePassword());
        EXPECT_FALSE(saved->dnsAuto());
        EXPECT_EQ(saved->dns1(), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(saved->name(), texte(358));
        EXPECT_EQ(saved->id(), -1);
        EXPECT_EQ(saved->configType(), QStringLiteral("custom"));

        EXPECT_EQ(GlobalsAndUtils::VPN_CID, c.expectedCid);
        EXPECT_EQ(GlobalsAndUtils::VPN_Info, saved->getOldVPNInfo());
        const QString file = settingsFile();
        EXPECT_TRUE(file.contains(QStringLiteral("VPN=0,") + saved->getOldVPNInfo())) << file.toStdString();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(watchdog.Mode(), c.phase != 0 ? 1 : 0);

        auto& rows = *ctrl->vw_networkselect->ListBox1()->rows();
        if (c.active) {
            EXPECT_EQ(GlobalsAndUtils::GDCONT_APN, QStringLiteral("web.example"));
            EXPECT_EQ(GlobalsAndUtils::GUsername, QStringLiteral("me"));
            EXPECT_EQ(GlobalsAndUtils::DNS1, QStringLiteral("10.0.0.1"));
            ASSERT_GE(rows.ListCount(), 1);
            EXPECT_EQ(rows.configTag(0), saved);
        } else {
            EXPECT_EQ(GlobalsAndUtils::GDCONT_APN, QStringLiteral("before.apn"));
            EXPECT_EQ(GlobalsAndUtils::GUsername, QStringLiteral("before"));
        }
    }
}

TEST_F(EingabeVPNTest, SaveRefusesAnApnThatWouldBreakTheModemCommands)
{
    EingabeVPNWindow& w = openEingabeVPNSheet();
    const auto stored = GlobalDBProperties::customSettingsConfig;
    type(w, "Edit_VPN_APN", QStringLiteral("web\",1[CVL]ATH"));
    QTest::mouseClick(w.control("PushButtonSave").widget(), Qt::LeftButton);

    ASSERT_EQ(recorded->messages.size(), 1u);
    EXPECT_EQ(recorded->messages.front(), texte(1101));
    EXPECT_EQ(GlobalDBProperties::customSettingsConfig, stored);
    EXPECT_TRUE(GlobalsAndUtils::VPN_Info.isEmpty());
    EXPECT_TRUE(settingsFile().isEmpty());
    EXPECT_TRUE(w.isVisible());  // left open for a correction
    EXPECT_EQ(watchdog.Mode(), 0);
}

}  // namespace
}  // namespace cvl::testing
