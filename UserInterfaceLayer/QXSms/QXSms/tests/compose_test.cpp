// The compose window with the SMS controller: replies, drafts, sending, recipients and placing.
#include "qxsms/QXNewSMSController.h"
#include "qxsms/QXSMSController.h"

#include "smskit/SXRMessageInputView.h"

#include <QAction>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class NoMachine : public DeviceActionMachine {
public:
    bool addAction(DeviceActionProtocol*) override { ++queued; return true; }
    bool removeAction(DeviceActionProtocol*) override { return true; }
    std::shared_ptr<QXDevice> device() const override { return nullptr; }
    int queued = 0;
};

class Compose : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        controller = std::make_unique<QXSMSController>(clock);
        controller->setActionMachine(&machine);
        controller->setBackgroundMode(false);
        controller->startUp();
    }
    void TearDown() override
    {
        for (const auto& w : windows)
            delete w.data();
        controller.reset();
    }
    QXNewSMSController* track(QXNewSMSController* w)
    {
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        windows.append(w);
        return w;
    }
    QXMailboxPtr box(int i) { return controller->mailboxManager().mailboxAtIndex(i); }

    QTemporaryDir m_home;
    corvilo::FakeClock clock;
    NoMachine machine;
    std::unique_ptr<QXSMSController> controller;
    QList<QPointer<QXNewSMSController>> windows;
};

TEST_F(Compose, AReplyBecomesANewDraftAndADraftIsChangedInPlace)
{
    auto received = QXMessage::smsFromDeviceDict({{"number", "+491709999"}, {"message", "Hallo"}, {"memory", "SM"}});
    box(0)->addMessage(received);
    auto* w = track(QXNewSMSController::editSMS(received, *controller));
    EXPECT_TRUE(w->copyOnWrite());
    EXPECT_EQ(w->getReceiversNumber(), QStringList{"+491709999"});
    EXPECT_EQ(w->messageInput()->messageText(), "Hallo");
    w->saveAsDraft_SMS();
    ASSERT_EQ(box(3)->messages().size(), 1);
    EXPECT_NE(w->message(), received);
    EXPECT_EQ(received->message(), "Hallo");
    EXPECT_FALSE(w->copyOnWrite());

    w->messageInput()->setMessageText("Hallo zurück");
    w->saveAsDraft_SMS();
    ASSERT_EQ(box(3)->messages().size(), 1);
    EXPECT_EQ(box(3)->messageAtIndex(0)->message(), "Hallo zurück");
    const QDir artifacts(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    QDir().mkpath(artifacts.path());
    w->grab().save(artifacts.filePath("sms-compose-window.png"));

    // Sending from the draft: the draft goes, the Outbox gets the message, the window closes.
    auto* again = track(QXNewSMSController::editSMS(box(3)->messageAtIndex(0), *controller));
    EXPECT_FALSE(again->copyOnWrite());
    again->send_SMS();
    EXPECT_TRUE(box(3)->messages().isEmpty());
    ASSERT_EQ(box(1)->messages().size(), 1);
    EXPECT_EQ(box(1)->messageAtIndex(0)->message(), "Hallo zurück");
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(machine.queued, 1);
}

TEST_F(Compose, RecipientsNoTextAndTwiceGivenNumbers)
{
    auto* w = track(QXNewSMSController::newSMSWithController(*controller));
    QStringList asked;
    bool answer = false;
    w->setAskUser([&](const QString& title, const QString&, const QString& ok, const QString&) {
        asked << title + "|" + ok;
        return answer;
    });
    w->send_SMS();
    EXPECT_EQ(asked, QStringList{"No recipient|OK"});
    w->addressTokens()->setObjectValue({QXAdressToken::withString("+4930111"), QXAdressToken::withString("+4930111"),
                                        QXAdressToken::withString("+4930222")});
    EXPECT_EQ(w->getReceiversNumber(), (QStringList{"+4930111", "+4930222"}));
    w->send_SMS();  // no text: cancelled
    EXPECT_EQ(asked.last(), "Empty message|Send Anyway");
    EXPECT_TRUE(box(1)->messages().isEmpty());
    answer = true;
    w->send_SMS();
    ASSERT_EQ(box(1)->messages().size(), 1);
    EXPECT_EQ(box(1)->messageAtIndex(0)->message(), " ");
    EXPECT_EQ(box(1)->messageAtIndex(0)->phoneNumbers(), (QStringList{"+4930111", "+4930222"}));
}

TEST_F(Compose, CompletionsCopyPasteAndCascade)
{
    auto* first = track(QXNewSMSController::newSMSWithController(*controller));
    auto* second = track(QXNewSMSController::newSMSWithController(*controller));
    EXPECT_EQ(second->pos(), first->pos() + QPoint(20, 20));
    EXPECT_EQ(controller->openNewSMSControllers(), 2);
    EXPECT_TRUE(first->windowTitle().endsWith(" 0") || QXNewSMSController::titleCounter() > 2);

    // Anna Berg has three numbers in the fixture book.
    int selected = -1;
    const QStringList completions = first->completionsForSubstring(first->addressTokens(), "ber", 0, &selected);
    EXPECT_EQ(completions.size(), 3) << completions.join(" / ").toStdString();

    // Person tokens copied from one window paste into another as the same persons.
    QList<QXAdressTokenPtr> people;
    for (const auto& p : QXAdressToken::addressBook().people())
        if (!p->phones.isEmpty() && people.size() < 2)
            people.append(QXAdressToken::withPerson(p));
    ASSERT_EQ(people.size(), 2);
    QMimeData data;
    ASSERT_TRUE(first->writeRepresentedObjects(first->addressTokens(), people, &data));
    const auto pasted = second->readFromPasteboard(second->addressTokens(), &data);
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(pasted[0]->peopleUID(), people[0]->peopleUID());
    EXPECT_EQ(pasted[1]->peopleUID(), people[1]->peopleUID());

    QMimeData text;
    text.setText("Anna, Bob");
    EXPECT_EQ(second->readFromPasteboard(second->addressTokens(), &text).size(), 2);

    first->close();
    EXPECT_EQ(controller->openNewSMSControllers(), 1);
}

}  // namespace

namespace {

TEST_F(Compose, TheWindowFileGivesTheOutletsAndTheCounterLabels)
{
    auto* w = track(QXNewSMSController::newSMSWithController(*controller));
    for (const char* name : {"reciverBox", "addressTokens", "messageInput", "sendSMSBtn", "saveDraftSMSBtn",
                             "openAdressSMSBtn"})
        EXPECT_NE(w->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    const auto text = [w](const char* name) {
        auto* widget = w->findChild<QWidget*>(QLatin1String(name));
        return widget ? widget->property("text").toString() : QString();
    };
    EXPECT_EQ(text("charCountLabel"), "Characters left:");
    EXPECT_EQ(text("partCountLabel"), "SMS parts:");
    EXPECT_EQ(text("spellCheck"), "Check spelling while typing");
    // The toolbar's Draft item does what the window file's button does.
    w->messageInput()->setMessageText("Bis gleich");
    w->findChild<QAction*>("SMS_Toolbar_Draft")->trigger();
    ASSERT_EQ(box(3)->messages().size(), 1);
    EXPECT_EQ(box(3)->messageAtIndex(0)->message(), "Bis gleich");
}

}  // namespace
