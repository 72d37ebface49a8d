// The mailboxes, their messages and the store files per SIM card.
#include "qxsms/DeviceActionProtocol.h"
#include "qxsms/QXMailbox.h"

#include "QXDevice.h"
#include "corvilo/plist.h"
#include "testsupport/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// A machine that only holds the device; nothing is run here.
class DeviceOnlyMachine : public DeviceActionMachine {
public:
    bool addAction(DeviceActionProtocol*) override { return true; }
    bool removeAction(DeviceActionProtocol*) override { return true; }
    std::shared_ptr<QXDevice> device() const override { return m_device; }
    void setIMSI(const QString& imsi)
    {
        auto usb = std::make_shared<QXUSBDevice>();
        usb->setCurrentIMSI(imsi);
        m_device = usb;
    }
    std::shared_ptr<QXDevice> m_device;
};

class Owner : public QXMailboxManagerOwner {
public:
    DeviceActionMachine* actionMachine() const override { return const_cast<DeviceOnlyMachine*>(&machine); }
    IconLoaderProtocol* iconLoader() const override { return nullptr; }
    DeviceOnlyMachine machine;
};

class MailboxStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        qunsetenv("CORVILO_ROOT");
    }
    QString file(const QString& name) const { return QXMailboxManager::storeDirectory() + QLatin1Char('/') + name; }
    static QStringList names(const QXMailboxManager& m)
    {
        QStringList out;
        for (const auto& box : m.mailboxes())
            out << box->unlocalizedName();
        return out;
    }

    QTemporaryDir m_home;
    Owner m_owner;
};

QVariantMap inboxDict(const QString& number, const QString& text, const QDateTime& date, const QString& ref = {})
{
    return {{"date", date},        {"name", "noch kein Name"}, {"number", number},
            {"message", text},     {"memory", "SM"},           {"memIndexes", "3"},
            {"multiPartMessageRef", ref}, {"specialChars", false}};
}

TEST_F(MailboxStore, FirstStartRoundTripAndTheSharedFile)
{
    QXMailboxManager manager(&m_owner);
    manager.loadSMSFromApplicationSupportFolder();
    EXPECT_EQ(names(manager), (QStringList{"SMS_Inbox", "SMS_Outbox", "SMS_Sent", "SMS_Drafts", "SMS_Trash"}));
    EXPECT_TRUE(manager.mailboxAtIndex(0)->messages().isEmpty());
    EXPECT_TRUE(manager.smsSaveFilePath().endsWith("/sms-store.keyedArchive"));

    const QDateTime cest(QDate(2026, 5, 2), QTime(9, 30, 5), QTimeZone(7200));
    auto received = QXMessage::smsFromDeviceDict(inboxDict("+491701111111", "Hallo ümlaut", cest));
    received->didRead();
    auto written = QXMessage::smsWithMessage("draft", {"0171333333", "030222"}, true, kNoon);
    written->setNumbersLeft({"030222"});
    manager.mailboxAtIndex(0)->addMessage(received);
    manager.mailboxAtIndex(3)->addMessage(written);
    auto folder = QXMailbox::mailboxWithName("Family", nullptr);
    folder->addMessage(QXMessage::smsFromDeviceDict(inboxDict("1", "x", kNoon)));
    manager.addMailbox(folder);
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    EXPECT_TRUE(QFile::exists(file("sms-store.keyedArchive")));
    EXPECT_EQ(QFile(file("sms-store.keyedArchive")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    QXMailboxManager again(&m_owner);
    again.loadSMSFromApplicationSupportFolder();
    ASSERT_EQ(names(again), names(manager));
    const auto r = again.mailboxAtIndex(0)->messageAtIndex(0);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isEqual(*received));
    EXPECT_EQ(r->date(), cest);
    EXPECT_EQ(r->messageDict().value("memIndexes").toString(), "3");
    EXPECT_TRUE(r->isRead());
    const auto w = again.mailboxAtIndex(3)->messageAtIndex(0);
    EXPECT_EQ(w->phoneNumbers(), (QStringList{"0171333333", "030222"}));
    EXPECT_EQ(w->numbersLeft(), QStringList{"030222"});
    EXPECT_TRUE(w->hasSpecialCharacters());
    EXPECT_FALSE(w->isRead());
    EXPECT_EQ(again.mailboxAtIndex(5)->manager(), &again);
}

TEST_F(MailboxStore, TheStoreFollowsTheSIM)
{
    QXMailboxManager manager(&m_owner);
    manager.loadSMSFromApplicationSupportFolder();
    manager.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(inboxDict("1", "first SIM", kNoon)));
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());

    // The IMSI becomes known: the mailboxes move to that SIM's file.
    m_owner.machine.setIMSI("262011234567890");
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    EXPECT_TRUE(QFile::exists(file("sms-store-262011234567890.keyedArchive")));
    EXPECT_EQ(manager.loadedPath(), file("sms-store-262011234567890.keyedArchive"));

    // Another SIM with its own store: this SIM's messages are saved to its file, the other's read.
    {
        Owner other;
        other.machine.setIMSI("00101");
        QXMailboxManager second(&other);
        second.loadSMSFromApplicationSupportFolder();
        second.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(inboxDict("2", "second SIM", kNoon)));
        ASSERT_TRUE(second.storeSMSToApplicationSupportFolder());
    }
    manager.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(inboxDict("3", "late", kNoon)));
    m_owner.machine.setIMSI("00101");
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    ASSERT_EQ(manager.mailboxAtIndex(0)->messages().size(), 1);
    EXPECT_EQ(manager.mailboxAtIndex(0)->messageAtIndex(0)->message(), "second SIM");

    QXMailboxManager check(&m_owner);
    m_owner.machine.setIMSI("262011234567890");
    check.loadSMSFromApplicationSupportFolder();
    EXPECT_EQ(check.mailboxAtIndex(0)->messages().size(), 2);

    // The SIM leaves: the mailboxes go back to their own file, not to the shared one.
    m_owner.machine.setIMSI("");
    check.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(inboxDict("4", "after", kNoon)));
    ASSERT_TRUE(check.storeSMSToApplicationSupportFolder());
    QXMailboxManager shared(nullptr);
    shared.loadSMSFromApplicationSupportFolder();
    EXPECT_EQ(shared.mailboxAtIndex(0)->messages().size(), 1);
}

// A store as the list writer wrote it (markup, non-Latin text and an emoji, a NUL-free tab and line
// break, dates in several zones, an integer and a nested list in a message, written messages with
// receivers left, a user mailbox with markup in its name and an empty one) reads and writes back
// byte for byte.
TEST_F(MailboxStore, AStoreReadsAndWritesBackByteForByte)
{
    QFile fixture(QStringLiteral(SMS_STORE_FIXTURE));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray before = fixture.readAll();
    QDir().mkpath(QXMailboxManager::storeDirectory());
    {
        QFile out(file("sms-store.keyedArchive"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(before);
    }
    QXMailboxManager manager(&m_owner);
    manager.loadSMSFromApplicationSupportFolder();
    ASSERT_EQ(manager.mailboxes().size(), 7);
    EXPECT_EQ(manager.mailboxAtIndex(5)->unlocalizedName(), QString::fromUtf8("B\xc3\xbcro & <Privat>"));
    const auto first = manager.mailboxAtIndex(0)->messageAtIndex(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message(), QString::fromUtf8("Hallo \xc3\xbcmlaut & <tags> \"quoted\""));
    EXPECT_EQ(first->date(), QDateTime(QDate(2026, 5, 2), QTime(7, 30, 5), Qt::UTC));
    EXPECT_TRUE(first->isRead());
    EXPECT_EQ(manager.mailboxAtIndex(0)->messageAtIndex(2)->messageDict().value("status").toLongLong(), 3);
    EXPECT_EQ(manager.mailboxAtIndex(1)->messageAtIndex(0)->numbersLeft(), QStringList{"030222"});

    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    QFile after(file("sms-store.keyedArchive"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    // The writer straight from the mailboxes gives what the archive tree gives, also where a value
    // (a date before 2001) sends the whole list to the general writer.
    auto archiveText = [](const QList<QXMailboxPtr>& boxes) {
        QVariantList root;
        for (const auto& box : boxes)
            root.append(box->archive());
        return corvilo::plist::toXml(root);
    };
    EXPECT_EQ(QXMailboxManager::encode(manager.mailboxes()), before);
    manager.mailboxAtIndex(4)->addMessage(QXMessage::smsFromDeviceDict(
        inboxDict("+4930", "old", QDateTime(QDate(1999, 12, 31), QTime(23, 0), Qt::UTC))));
    const QByteArray withOld = QXMailboxManager::encode(manager.mailboxes());
    EXPECT_EQ(withOld, archiveText(manager.mailboxes()));
    EXPECT_TRUE(withOld.contains("<date>1999-12-31T23:00:00Z</date>"));
    QString reason;
    const auto back = QXMailboxManager::decode(withOld, &reason);
    ASSERT_TRUE(back) << reason.toStdString();
    EXPECT_EQ(QXMailboxManager::encode(*back), withOld);
}

TEST(MailboxStoreNames, OnlyDigitIMSIsNameAFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"262011234567890", "sms-store-262011234567890.keyedArchive"},
        {"00101", "sms-store-00101.keyedArchive"},
        {"", "sms-store.keyedArchive"},
        {"1234", "sms-store.keyedArchive"},
        {"1234567890123456", "sms-store.keyedArchive"},
        {"../../etc", "sms-store.keyedArchive"},
        {"26201/../x", "sms-store.keyedArchive"},
        {"26201\n", "sms-store.keyedArchive"},
    };
    for (const auto& [imsi, name] : cases)
        EXPECT_EQ(QXMailboxManager::storeFileName(imsi), name) << imsi;
}

TEST_F(MailboxStore, NoSaveBeforeALoadAndAnUnreadableStoreIsKeptAside)
{
    QXMailboxManager manager(&m_owner);
    manager.loadSMSFromApplicationSupportFolder();
    manager.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(inboxDict("1", "kept", kNoon)));
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    QFile f(file("sms-store.keyedArchive"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    f.close();

    QXMailboxManager background(&m_owner);
    EXPECT_TRUE(background.storeSMSToApplicationSupportFolder());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), stored);
    f.close();

    const QByteArray bad[] = {
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
        stored.left(stored.size() / 2),
        QByteArray(stored).replace("QXMessage", "QXMessagX"),
        QByteArray(stored).replace("SMS_Outbox", "SMS_Inbox"),
    };
    for (const QByteArray& bytes : bad) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QXMailboxManager reader(&m_owner);
        reader.loadSMSFromApplicationSupportFolder();
        EXPECT_EQ(reader.mailboxes().size(), 5) << bytes.left(60).constData();
        EXPECT_TRUE(reader.mailboxAtIndex(0)->messages().isEmpty());
        EXPECT_FALSE(QFile::exists(f.fileName()));
        QFile aside(f.fileName() + ".corrupt");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), bytes);
    }
}

// A store of 100 000 messages (a third of them written ones) is written whole and read back whole.
TEST_F(MailboxStore, AHundredThousandMessagesRoundTrip)
{
    constexpr int kCount = 100000;
    QXMailboxManager manager(&m_owner);
    manager.loadSMSFromApplicationSupportFolder();
    for (int i = 0; i < kCount; ++i) {
        const QDateTime when = kNoon.addSecs(i * 60);
        const QString number = QStringLiteral("+4917%1").arg(i % 5000, 7, 10, QLatin1Char('0'));
        if (i % 3)
            manager.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(
                inboxDict(number, QStringLiteral("message %1 of the day, see you at 8").arg(i), when)));
        else
            manager.mailboxAtIndex(2)->addMessage(
                QXMessage::smsWithMessage(QStringLiteral("sent %1").arg(i), {number}, i % 2, when));
    }
    testsupport::CapturedLog log(QtWarningMsg);
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();

    QXMailboxManager reader(&m_owner);
    reader.loadSMSFromApplicationSupportFolder();
    EXPECT_FALSE(QFile::exists(file("sms-store.keyedArchive.corrupt")));
    ASSERT_EQ(reader.mailboxes().size(), 5);
    for (int box : {0, 2}) {
        const auto& want = manager.mailboxAtIndex(box)->messages();
        const auto& got = reader.mailboxAtIndex(box)->messages();
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); i += 997)
            EXPECT_TRUE(got.at(i)->isEqual(*want.at(i))) << i;
        EXPECT_TRUE(got.last()->isEqual(*want.last()));
    }
    EXPECT_EQ(reader.mailboxAtIndex(0)->messages().size() + reader.mailboxAtIndex(2)->messages().size(), kCount);
}

// The store never writes a file that it would not read: past the limit, the newest messages are
// written, the oldest left out and logged, and what was written is read back, never set aside.
TEST_F(MailboxStore, AStorePastTheLimitKeepsTheNewestAndIsReadBack)
{
    QXMailboxManager manager(&m_owner);
    manager.loadSMSFromApplicationSupportFolder();
    manager.addMailbox(QXMailbox::mailboxWithName("Family", &manager));
    // Dates that do not follow the mailboxes, a few device copies without a date (the oldest) and
    // a real number that only the general writer takes.
    QStringList newestFirst;
    for (int i = 0; i < 60; ++i) {
        const QString text = QStringLiteral("text %1").arg(i);
        const int box = (i * 7) % 6 == 4 ? 5 : (i * 7) % 6;
        QVariantMap dict = inboxDict(QString::number(1000 + i), text, kNoon.addSecs(((i * 37) % 60) * 3600));
        if (i % 20 == 0)
            dict.remove("date");
        if (i == 33)
            dict.insert("rate", 0.5);
        manager.mailboxAtIndex(box)->addMessage(QXMessage::smsFromDeviceDict(dict));
    }
    std::vector<std::pair<QDateTime, QString>> byAge;
    for (const auto& box : manager.mailboxes())
        for (const auto& m : box->messages())
            byAge.emplace_back(m->date(), m->message());
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) {
        return a.first.isValid() != b.first.isValid() ? !a.first.isValid() : a.first < b.first;
    });

    const qint64 whole = QXMailboxManager::encode(manager.mailboxes()).size();
    QList<QXMailboxPtr> empty;
    for (const auto& box : manager.mailboxes())
        empty << QXMailbox::mailboxWithName(box->unlocalizedName(), nullptr);
    const qint64 bare = QXMailboxManager::encode(empty).size() + 200;
    for (const qint64 limit : {whole, whole - 1, whole / 2, whole / 7, bare}) {
        SCOPED_TRACE(limit);
        QFile::remove(file("sms-store.keyedArchive"));
        manager.setStoreLimit(limit);
        testsupport::CapturedLog log(QtWarningMsg);
        ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
        EXPECT_LE(QFileInfo(file("sms-store.keyedArchive")).size(), limit);

        QXMailboxManager reader(&m_owner);
        reader.setStoreLimit(limit);
        reader.loadSMSFromApplicationSupportFolder();
        EXPECT_FALSE(QFile::exists(file("sms-store.keyedArchive.corrupt")));
        ASSERT_EQ(names(reader), names(manager));
        QStringList kept;
        for (const auto& box : reader.mailboxes())
            for (const auto& m : box->messages())
                kept << m->message();
        const qsizetype left = qsizetype(byAge.size()) - kept.size();
        for (size_t i = 0; i < byAge.size(); ++i)
            EXPECT_EQ(kept.contains(byAge[i].second), qsizetype(i) >= left) << byAge[i].second.toStdString();
        // The reader knows how many were left out until the user has been told.
        EXPECT_EQ(reader.leftOutNotice(), left);
        reader.acknowledgeLeftOut();
        EXPECT_EQ(reader.leftOutNotice(), 0);
        EXPECT_FALSE(QFile::exists(file("sms-store.keyedArchive.left-out")));
        if (limit == whole) {
            EXPECT_EQ(left, 0);
            EXPECT_TRUE(log.lines.isEmpty());
        } else {
            EXPECT_GT(left, 0);
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines[0].contains(QStringLiteral("the %1 oldest of 60 messages are left out").arg(left)))
                << log.lines[0].toStdString();
        }
    }
    // In memory nothing is lost.
    qsizetype all = 0;
    for (const auto& box : manager.mailboxes())
        all += box->messages().size();
    EXPECT_EQ(all, 60);

    // A file past the limit is no store that this program wrote: kept aside.
    manager.setStoreLimit(QXMailboxManager::kMaxStoreBytes);
    ASSERT_TRUE(manager.storeSMSToApplicationSupportFolder());
    QXMailboxManager strict(&m_owner);
    strict.setStoreLimit(whole - 1);
    strict.loadSMSFromApplicationSupportFolder();
    EXPECT_TRUE(strict.mailboxAtIndex(0)->messages().isEmpty());
    EXPECT_TRUE(QFile::exists(file("sms-store.keyedArchive.corrupt")));
}

TEST(MessageEquality, Table)
{
    const QDateTime t = kNoon;
    const QString marker = "Hallo <001-002-003> Welt";
    struct Case {
        const char* what;
        QXMessagePtr a, b;
        bool equal;
    };
    auto dev = [](const QString& n, const QString& text, const QDateTime& d, const QString& ref = {}) {
        return QXMessage::smsFromDeviceDict(inboxDict(n, text, d, ref));
    };
    auto noDate = [](const QString& n, const QString& text) {
        return QXMessage::smsFromDeviceDict({{"number", n}, {"message", text}, {"memory", "SM"}});
    };
    QVariantMap otherKeys = inboxDict("1", "x", t);
    otherKeys["memory"] = "ME";
    otherKeys["memIndexes"] = "9";
    const Case cases[] = {
        {"same numbers, date and text", dev("1", "x", t), QXMessage::smsFromDeviceDict(otherKeys), true},
        {"other text", dev("1", "x", t), dev("1", "y", t), false},
        {"other number", dev("1", "x", t), dev("2", "x", t), false},
        {"other date", dev("1", "x", t), dev("1", "x", t.addSecs(1)), false},
        {"both without date", noDate("1", "x"), noDate("1", "x"), true},
        {"one without date", noDate("1", "x"), dev("1", "x", t), false},
        {"multipart 300 s", dev("1", marker, t, "7"), dev("1", "Hallo du Welt", t.addSecs(300), "7"), true},
        {"multipart 300 s before", dev("1", "Hallo du Welt", t.addSecs(300), "7"), dev("1", marker, t, "7"), true},
        {"multipart 301 s", dev("1", marker, t, "7"), dev("1", "Hallo du Welt", t.addSecs(301), "7"), false},
        {"multipart without marker", dev("1", "a", t, "7"), dev("1", "b", t.addSecs(10), "7"), false},
        {"multipart other reference", dev("1", marker, t, "7"), dev("1", "b", t, "8"), false},
        {"multipart empty reference", dev("1", marker, t, ""), dev("1", "b", t, ""), false},
        {"marker needs three digits", dev("1", "<01-002-003>", t, "7"), dev("1", "b", t, "7"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a->isEqual(*c.b), c.equal) << c.what;
    EXPECT_TRUE(dev("1", marker, t, "7")->isPartOfMessage());
    EXPECT_FALSE(dev("1", "whole", t, "7")->isPartOfMessage());
}

TEST(Message, AccessorsAndWrittenMessages)
{
    auto none = QXMessage::smsFromDeviceDict({{"message", "m"}});
    EXPECT_TRUE(none->objectForKey("number").isNull());
    EXPECT_EQ(none->formattedReceivers(), "");
    EXPECT_THROW(none->objectForKey("name"), std::logic_error);

    auto written = QXMessage::smsWithMessage("hi", {"0049 30 999", "+1 555 0100"}, false, kNoon);
    EXPECT_EQ(written->formattedReceivers(), "0049 30 999, +1 555 0100");
    EXPECT_EQ(written->messageDict().keys(), (QStringList{"date", "message", "specialChars"}));
    EXPECT_EQ(written->objectForKey("number").toString(), "0049 30 999");
    EXPECT_FALSE(written->isOnDevice());
    EXPECT_EQ(written->partCount(), 2);
    written->didRead();
    written->updateText("new", true, {"1"}, kNoon.addSecs(60));
    EXPECT_TRUE(written->isRead());
    EXPECT_EQ(written->numbersLeft(), QStringList{"1"});
    EXPECT_EQ(written->date(), kNoon.addSecs(60));
    EXPECT_EQ(QXMessage::smsWithMessage(QString(200, QChar(0x263A)), {"1"}, true, kNoon)->partCount(), 3);

    // A known person is shown by name.
    auto known = QXMessage::smsFromDeviceDict(inboxDict("+49 171 333333", "x", kNoon));
    EXPECT_NE(known->formattedReceivers(), "+49 171 333333");

    auto onDevice = QXMessage::smsFromDeviceDict(inboxDict("1", "x", kNoon));
    EXPECT_TRUE(onDevice->isOnDevice());
    onDevice->wasRemovedFromDevice();
    EXPECT_FALSE(onDevice->isOnDevice());
}

TEST_F(MailboxStore, MailboxNamesImagesAndMoves)
{
    QXMailboxManager manager(nullptr);
    manager.loadSMSFromApplicationSupportFolder();
    const auto trash = manager.mailboxAtIndex(QXMailboxManager::kTrashIndex);
    EXPECT_EQ(trash->imageIdentifier(), "SMS_Trash");
    auto m = QXMessage::smsWithMessage("bye", {"1"}, false, kNoon);
    manager.mailboxAtIndex(0)->addMessage(m);
    manager.moveMessages({m}, trash);
    EXPECT_TRUE(manager.mailboxAtIndex(0)->messages().isEmpty());
    EXPECT_EQ(trash->imageIdentifier(), "SMS_Delete");
    manager.emptyTrash();
    EXPECT_EQ(trash->imageIdentifier(), "SMS_Trash");

    auto a = QXMailbox::newUntitled();
    auto b = QXMailbox::newUntitled();
    EXPECT_EQ(a->unlocalizedName(), "New Folder 0");
    EXPECT_EQ(b->unlocalizedName(), "New Folder 1");
    EXPECT_EQ(a->imageIdentifier(), "SMS_Folder");
    EXPECT_TRUE(a->canMoveMailbox());
    EXPECT_FALSE(trash->canRenameMailbox());
    EXPECT_TRUE(a->shouldDisplaySenderHeaderForNumbers());
    EXPECT_FALSE(manager.mailboxAtIndex(1)->shouldDisplaySenderHeaderForNumbers());

    // A user mailbox never moves before the special ones.
    manager.addMailbox(a);
    manager.addMailbox(b);
    manager.moveMailbox(b, 0);
    EXPECT_EQ(manager.mailboxAtIndex(5), b);
    manager.moveMailbox(manager.mailboxAtIndex(0), 7);
    EXPECT_EQ(manager.mailboxAtIndex(0)->unlocalizedName(), "SMS_Inbox");

    auto same = QXMessage::smsWithMessage("x", {"1"}, false, kNoon);
    auto equal = QXMessage::smsWithMessage("x", {"1"}, false, kNoon);
    a->addMessage(same);
    a->removeMessage(equal.get());
    EXPECT_EQ(a->messages().size(), 1);
    a->removeMessage(same.get());
    EXPECT_TRUE(a->messages().isEmpty());
}

}  // namespace
