/*
 * Checks the sections of the support report as the manager builds them: connection, version, crash
 * logs, profiles, system and extensions, and also the access code, the cipher and the text layout.
 * Each test arranges its inputs, calls the manager and compares the returned QVariant, where an
 * invalid one means that the section is left out. Inputs come from a profile store, a scripted
 * socket server, a fixed journal or files under the test's AgentRoot, which has to be constructed
 * before them. The journal, the environment variables and the profiles manager are shared by the
 * whole process, so tests that change them must put them back before the next one runs.
 */
#include "QXCVLSupportInfoAgentManager.h"
#include "support.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include "qxnetmgr/QXNetIfSessionData.h"
#include "qxnetmgr/QXNetMessages.h"

#include "corvilo/paths.h"

#include <QRegularExpression>

#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using qxnetworker::QXCVLProfile;
using qxnetworker::QXCVLProfileHolder;
using qxnetworker::QXCVLProfilesManager;
using Details = QXCVLSupportInfoAgentManager::ProfileDetails;

namespace {

// A store with two profiles; "Work" is the default.
struct ProfileStore {
    // The unnamed parameter is there only for order: a caller can't build the store without
    // already having an AgentRoot.
    explicit ProfileStore(const AgentRoot&)
    {
        auto* m = QXCVLProfilesManager::getInstance();
        {
            // The holder lives in its own block, so Work is let go before Travel is opened.
            QXCVLProfileHolder p(m->open("Work"));
            p->setDeviceName("ttyUSB1");
            p->setModemName("Halvik TR620");
            p->setNetwork("Brennvik");
            p->setProtocol("HSDPA/UMTS/EDGE/GPRS");
            p->setDialNumber("*99#");
            // The APN is given only inside this modem command, and the trailing line end is
            // deliberate: the APN must be extracted from the command, and the saved report must
            // show the command without the line end.
            p->setConnectInitString("AT+CGDCONT=1,\"IP\",\"web.brennvik.de\"\r\n");
            p->setActiveProviderID("26202");
            p->setDNSAddrs({"10.0.0.1", "10.0.0.2"});
            p->setIMSINumber("262021234567890");
            p->setIMEINumber("356938035643809");
            p->setRevision("R1A029");
            m->setDefault(p.get());
        }
        QXCVLProfileHolder q(m->open("Travel"));
        q->setDeviceName("ttyACM0");
        // Two digits are too few for a three-digit country code, so this profile exercises the "No
        // Info" path for the MCC, while 26202 above yields 262. DNS addresses and the IMSI are
        // left unset for the same purpose.
        q->setActiveProviderID("26");
    }
    // Locals are destroyed in reverse order, so a store declared after its root releases the
    // manager while the root still exists.
    ~ProfileStore() { QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance()); }
};

// Finds a record by device name, so the tests don't depend on the order of the profiles. The first
// match wins; without one the map is empty and every lookup in it gives an invalid QVariant.
QVariantMap recordNamed(const QVariantList& records, const QString& device)
{
    for (const QVariant& r : records) {
        if (r.toMap().value("BSD Device Name") == device)
            return r.toMap();
    }
    return {};
}

// The daemon's socket, answering each request with the next scripted reply; the requests'
// kinds are kept.
class ScriptedDaemon {
public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor returns. The thread then serves one connection per reply, in the order given,
    // and ends when the replies are used up.
    explicit ScriptedDaemon(std::vector<QByteArray> replies)
    {
        const QString path = corvilo::paths::daemonSocket();
        QDir().mkpath(QFileInfo(path).path());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // Kept for the destructor, which removes the socket file. The unlink that follows clears a
        // leftover file, since bind fails on a path that already exists.
        m_path = native;
        ::unlink(native.constData());
        std::memcpy(addr.sun_path, native.constData(), std::size_t(native.size()));
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        // The replies are moved into the lambda because the thread outlives the constructor's
        // parameter.
        m_thread = std::thread([this, replies = std::move(replies)] {
            for (const QByteArray& reply : replies) {
                pollfd p{m_listen, POLLIN, 0};
                // Waits at most three seconds for each client. Without the limit, a reply that
                // nobody asks for would block the thread in accept, and the destructor's join with
                // it. On a timeout the remaining replies are dropped.
                if (::poll(&p, 1, 3000) != 1)
                    return;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                qxnetmgr_command::QXNetMessageReader reader;
                char buffer[512];
                // A stream socket may deliver a request in pieces, so bytes are fed to the reader
                // until it wants neither header nor payload. A closed connection or a read error
                // also ends the loop, and the reply is still sent.
                while (reader.state() == qxnetmgr_command::QXNetMessageReader::State::NeedHeader ||
                       reader.state() == qxnetmgr_command::QXNetMessageReader::State::NeedPayload) {
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    reader.feed(reinterpret_cast<const std::uint8_t*>(buffer), std::size_t(n));
                }
                // Counted before the reply goes out, so a client that has its answer is already
                // included. MSG_NOSIGNAL keeps a client that has hung up from ending the test
                // process with SIGPIPE.
                ++requests;
                (void)!::send(fd, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    ~ScriptedDaemon()
    {
        // The join must come first, because the thread still polls and accepts on m_listen. It can
        // take up to three seconds when a scripted reply was never fetched.
        m_thread.join();
        ::close(m_listen);
        ::unlink(m_path.constData());
    }
    // The number of connections handled. It is atomic because the server thread writes it while
    // the test reads it.
    std::atomic<int> requests{0};

private:
    QByteArray m_path;
    int m_listen = -1;
    std::thread m_thread;
};

// Builds a PPP session row that differs only in interface and address. The device is the one of
// the Work profile, and the IMSI is written out in full so that the test can see it masked in the
// report.
qxnetmgr_command::QXNetIfSessionData pppRow(const char* ifName, const char* address)
{
    auto d = qxnetmgr_command::emptySessionData();
    d.startTime = 787000000;
    std::strcpy(d.interfaceName, ifName);
    std::strcpy(d.deviceName, "ttyUSB1");
    std::strcpy(d.sessionId, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    std::strcpy(d.additionalInfo, "imsi=262021234567890;");
    std::strcpy(d.ipAddress, address);
    d.connectionType = 1;
    return d;
}

}  // namespace

// Feeds the manager daemon replies, first for no running session and then for a running one, with
// the address either in the row or missing from it.
TEST(AgentManager, ConnectionSectionOfTheRunningSessionOnly)
{
    AgentRoot root;
    ProfileStore store(root);
    QXCVLSupportInfoAgentManager m;
    {
        // No running session, and a recorded one: the section has nothing to show.
        ScriptedDaemon daemon({qxnetmgr_command::buildStatusReply(qxnetmgr_command::QXNetStatusNoStatistics),
                               qxnetmgr_command::buildRawDataReply(
                                   qxnetmgr_command::sessionDataBytes(pppRow("ppp0", "10.64.64.64")))});
        // The first reply reports no statistics, and the second holds a session row that must not
        // be shown in its place. If the manager never asks for the second, the daemon's destructor
        // waits for its poll to time out.
        EXPECT_FALSE(m.connectionInfo().isValid());
        daemon.requests.wait(0);
    }
    struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"10.64.64.64", "10.64.64.64"},
        // The session started before the link had its address: the link's address now.
        {"", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ScriptedDaemon daemon(
            {qxnetmgr_command::buildRawDataReply(qxnetmgr_command::sessionDataBytes(pppRow("lo", c.address)))});
        const QVariantMap info = m.connectionInfo().toMap();
        EXPECT_EQ(info.value("_TITLE_"), "corvilo Connection Info Overview:");
        EXPECT_EQ(info.value("Interface Name"), "lo");
        EXPECT_EQ(info.value("IP Address"), c.shown);
        EXPECT_EQ(info.value("Connection Type Description"), "PPP dial-up (HSDPA/UMTS/EDGE/GPRS)");
        // The 15-digit IMSI keeps its first five digits, 26202, and the other ten become
        // asterisks, even inside this free text.
        EXPECT_EQ(info.value("Additional Info"), "imsi=26202**********;");
        EXPECT_EQ(info.value("Session GUID"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    }
}

TEST(AgentManager, WithoutTheInstalledApplicationsRecordTheVersionIsNotAvailable)
{
    AgentRoot root;
    QXCVLSupportInfoAgentManager m;
    EXPECT_EQ(m.getCVLVersion(), "Not available");
    EXPECT_EQ(m.cvlInfo().toMap().value("corvilo version"), "Not available");
}

// Sets crash record files against core dumps in the journal: a record beats a core dump from the
// day before, and a core dump dated after the record beats the record.
TEST(AgentManager, ACrashRecordedMomentsAgoIsTheProgramsCrashLog)
{
    AgentRoot root;
    // The pointer is shared with the factory, so entries added to it later in the test are seen by
    // the next query.
    auto journal = std::make_shared<FixedJournal>();
    // An old core dump of the same program.
    journal->entries.push_back(QXJournalEntry{QDateTime::currentDateTime().addDays(-1), "systemd-coredump",
                                              "Process 7 (QXCVLDeviceObserver) of user 1000 dumped core.",
                                              {{"MESSAGE_ID", "fc2e22bc6ee647b6b90729ab34a250b1"},
                                               {"COREDUMP_EXE", "/usr/bin/QXCVLDeviceObserver"}},
                                              QString()});
    QXLogsFactory::setJournal(journal);
    const QString folder = QXCrashReporterFactory::crashLogFolder();
    QDir().mkpath(folder);
    // The QFile closes when the lambda returns, so the text is on disk before the manager looks
    // for it. The assertion leaves only the lambda, not the test.
    auto record = [&](const QString& name, const QByteArray& text) {
        QFile f(folder + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Two records of one program, the one with the later stamp also written last, and one record
    // of another program. Each program must get its own newest record, and the configurator, which
    // has none, an empty text.
    record("QXCVLDeviceObserver_2026-12-18-101500-000_90.crash.log", "older record\n");
    record("QXCVLDeviceObserver_2026-12-19-161500-250_4242.crash.log", "*QXCrashReporter: QXCVLDeviceObserver crashed\n");
    record("Corvilo_2026-12-19-170000-000_1.crash.log", "the application's\n");
    QXCVLSupportInfoAgentManager m;
    EXPECT_EQ(m.cvlDeviceObserverCrashLog(), "*QXCrashReporter: QXCVLDeviceObserver crashed\n");
    EXPECT_EQ(m.cvlCrashLog(), "the application's\n");
    EXPECT_TRUE(m.cvlConfiguratorCrashLog().toString().isEmpty());

    // A core dump processed after the record holds the stack: it is shown.
    journal->entries.push_back(QXJournalEntry{QDateTime::currentDateTime().addSecs(5), "systemd-coredump",
                                              "Process 4242 (QXCVLDeviceObserver) of user 1000 dumped core.",
                                              {{"MESSAGE_ID", "fc2e22bc6ee647b6b90729ab34a250b1"},
                                               {"COREDUMP_EXE", "/usr/bin/QXCVLDeviceObserver"}},
                                              QString()});
    EXPECT_EQ(m.cvlDeviceObserverCrashLog(), "Process 4242 (QXCVLDeviceObserver) of user 1000 dumped core.");
    QXLogsFactory::setJournal(nullptr);
}

// The APN is the third field of the +CGDCONT command, whatever the letter case, the context number
// or the commands around it. With only `1,"IP"` there is no third field, so the answer is "No
// Info" and not "IP".
TEST(AgentManager, ApnAndValueRules)
{
    struct {
        QString init, apn;
    } cases[] = {
        {"AT+CGDCONT=1,\"IP\",\"internet\"", "internet"},
        {"at&f\r\nAT+cgdcont=2,\"IP\",\"web.brennvik.de\",,0,0", "web.brennvik.de"},
        {"AT+CGDCONT=1,\"IP\",\"apn.one\"\r\nAT+CGQREQ=1,0,0", "apn.one"},
        {"+cgdcont=1", "No Info"},
        {"AT+CGDCONT=1,\"IP\"", "No Info"},
        {"ATZ", "No Info"},
        {"", "No Info"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QXCVLSupportInfoAgentManager::getAPNForProfile(c.init), c.apn) << c.init.toStdString();
    EXPECT_EQ(QXCVLSupportInfoAgentManager::descriptionForValue(""), "No Info");
    // Carriage returns, line feeds and tabs are dropped without a space in their place.
    EXPECT_EQ(QXCVLSupportInfoAgentManager::removeFormatingForString("AT\r\nZ\r&F\n\tE0"), "ATZ&FE0");
}

TEST(AgentManager, TabStopsPutEveryValueInOneColumn)
{
    // With tab stops every 28 units, the first stop past the widest label (100.5) is 112, and the
    // column is expected at 112.5. A label ending at 50 passes the stops 56, 84 and 112, hence 3
    // tabs; one ending at 10 also passes 28, hence 4.
    EXPECT_DOUBLE_EQ(QXCVLSupportInfoAgentManager::valueColumnStart(100.5, 28), 112.5);
    EXPECT_EQ(QXCVLSupportInfoAgentManager::tabsForLabel(50, 112.5, 28), 3);
    EXPECT_EQ(QXCVLSupportInfoAgentManager::tabsForLabel(100.5, 112.5, 28), 1);
    EXPECT_EQ(QXCVLSupportInfoAgentManager::tabsForLabel(10, 112.5, 28), 4);

    QXCVLSupportInfoAgentManager m;
    const SIStyledText t = m.generateDescriptionForInfoDict(
        {{"_TITLE_", "System Info Overview:"}, {"CPU Type", "Test"}, {"Memory", "2.00GB"}});
    EXPECT_TRUE(t.text.startsWith("System Info Overview:\n\n"));
    // The 21 characters of the title with its colon, without the two line feeds after it. The
    // patterns below accept any number of tabs, since that depends on the width of the font.
    EXPECT_EQ(t.headingLength, 21);
    EXPECT_TRUE(t.text.contains(QRegularExpression("\n CPU Type:\t+Test\n")));
    EXPECT_TRUE(t.text.contains(QRegularExpression("\n Memory:\t+2.00GB\n")));
}

// Follows one encrypted blob through several key changes, then checks where the default access
// code is taken from.
TEST(AgentManager, AccessCodeRulesAndTheCipher)
{
    AgentRoot root;
    // A code set in the environment of whoever runs the tests would take precedence over the ones
    // expected here.
    qunsetenv(QXCVLSupportInfoAgentManager::kAccessCodeEnvironment);
    QXCVLSupportInfoAgentManager m;
    EXPECT_TRUE(m.isValidKeyData());  // the product's setting
    const QByteArray blob = m.encryptData("secret description");
    EXPECT_FALSE(blob.contains("secret"));
    EXPECT_EQ(m.decryptData(blob), "secret description");

    // A code longer than 16 characters leaves the present key in place, which the blob shows by
    // still decrypting. A shorter one does replace the key and makes it invalid.
    m.setKeyData("0123456789abcdefg");  // 17: ignored
    EXPECT_EQ(m.decryptData(blob), "secret description");
    m.setKeyData("0123456789abcde");  // 15: invalid
    EXPECT_FALSE(m.isValidKeyData());
    m.setKeyData("0123456789abcdef");
    EXPECT_TRUE(m.isValidKeyData());
    // The key is valid but not the one that sealed the blob: decryption gives an empty result, not
    // garbage.
    EXPECT_TRUE(m.decryptData(blob).isEmpty());
    m.clearKeyData();
    EXPECT_FALSE(m.isValidKeyData());

    // The setting: the environment first, then an owner-only file; an open file is not read.
    const QString file = root.path("home/.config/corvilo/support-access-code");
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("fromthefile12345\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The code comes back without the line feed that ends the file.
    EXPECT_EQ(QXCVLSupportInfoAgentManager::defaultAccessCode(), "fromthefile12345");
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Only inequality is checked, because the lookup may go on to the installed code.
    EXPECT_NE(QXCVLSupportInfoAgentManager::defaultAccessCode(), "fromthefile12345");
    qputenv(QXCVLSupportInfoAgentManager::kAccessCodeEnvironment, "fromtheenv123456");
    EXPECT_EQ(QXCVLSupportInfoAgentManager::defaultAccessCode(), "fromtheenv123456");
    qunsetenv(QXCVLSupportInfoAgentManager::kAccessCodeEnvironment);

    // The product's setting is read at run time: without the user's file, the installed one; with
    // neither there is no code and the key is invalid.
    f.remove();
    // Remembered so that the end of the test can restore it for the tests that follow in this
    // process.
    const QByteArray shareDir = qgetenv("CORVILO_SHARE_DIR");
    QFile shipped(QString::fromLocal8Bit(shareDir) + "/SupportInfoAgent/support-access-code");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // Compared with the installed file's own content, so the test holds whatever code is
    // installed.
    EXPECT_EQ(QXCVLSupportInfoAgentManager::defaultAccessCode(), QString::fromUtf8(shipped.readAll()).trimmed());
    const QString emptyShare = root.path("share");
    QDir().mkpath(emptyShare + "/SupportInfoAgent");
    qputenv("CORVILO_SHARE_DIR", QFile::encodeName(emptyShare));
    EXPECT_TRUE(QXCVLSupportInfoAgentManager::defaultAccessCode().isEmpty());
    // A new manager is needed, since the key of the first one was set and cleared by hand above.
    QXCVLSupportInfoAgentManager none;
    EXPECT_FALSE(none.isValidKeyData());
    qputenv("CORVILO_SHARE_DIR", shareDir);
}

// Compares the live report with the saved one, each with masked and with full details. The live
// description is a plain property list, while the saved one is the same kind of list after
// encryption.
TEST(AgentManager, ProfileSectionsWithAndWithoutTheDialData)
{
    AgentRoot root;
    ProfileStore store(root);
    QXCVLSupportInfoAgentManager m;

    const QVariantList live = m.profilesInfo().toList();
    ASSERT_EQ(live.size(), 2);
    // QVariantMap keeps its keys sorted, so the expected key list below must be in character
    // order, capitals before "hidden:".
    const QVariantMap work = recordNamed(live, "ttyUSB1");
    EXPECT_EQ(work.value("Provider"), "Brennvik");
    // The modem's model and firmware are in the clear; a profile without a firmware has none.
    EXPECT_EQ(work.value("Modem Name"), "Halvik TR620");
    // A record holds the table's columns only; the firmware is in the description.
    EXPECT_EQ(QStringList(work.keys()), (QStringList{"BSD Device Name", "Modem Name", "Protocol", "Provider",
                                                      "hidden:profile_description", "hidden:profile_state"}));
    // The flag is set for Work, which the store made the default, and not for Travel.
    EXPECT_TRUE(work.value("hidden:profile_state").toBool());
    EXPECT_FALSE(recordNamed(live, "ttyACM0").value("hidden:profile_state").toBool());
    const QVariantMap plain = corvilo::plist::parse(work.value("hidden:profile_description").toByteArray())->toMap();
    // Taken out of the connect command. The MCC below is the first three digits of the provider ID
    // 26202, and the DNS addresses are joined with semicolons.
    EXPECT_EQ(plain.value("APN"), "web.brennvik.de");
    EXPECT_EQ(plain.value("MCC Number"), "262");
    EXPECT_EQ(plain.value("DNS Addresses"), "10.0.0.1;10.0.0.2");
    EXPECT_FALSE(plain.contains("Dial Number"));
    EXPECT_EQ(plain.value("Firmware Version"), "R1A029");

    const QVariantMap travel = corvilo::plist::parse(
        recordNamed(live, "ttyACM0").value("hidden:profile_description").toByteArray())->toMap();
    EXPECT_EQ(travel.value("MCC Number"), "No Info");
    EXPECT_EQ(travel.value("DNS Addresses"), "No Info");

    // Unless the user asks, the IMSI keeps its network code and the IMEI its model code only.
    EXPECT_EQ(plain.value("IMSI Number"), "26202**********");
    EXPECT_EQ(plain.value("IMEI Number"), "35693803*******");
    EXPECT_EQ(travel.value("IMSI Number"), "No Info");
    const QVariantMap asked = corvilo::plist::parse(recordNamed(m.profilesInfo(Details::Full).toList(), "ttyUSB1")
                                                        .value("hidden:profile_description")
                                                        .toByteArray())
                                  ->toMap();
    EXPECT_EQ(asked.value("IMSI Number"), "262021234567890");
    EXPECT_EQ(asked.value("IMEI Number"), "356938035643809");
    EXPECT_FALSE(asked.contains("Dial Number")) << "a live report never shows the dial data";

    // Saved: enciphered; the dial data and the whole numbers only when the user asked.
    struct {
        Details details;
        const char* imsi;
        bool dialData;
    } savedForms[] = {{Details::Masked, "26202**********", false}, {Details::Full, "262021234567890", true}};
    for (const auto& form : savedForms) {
        SCOPED_TRACE(form.imsi);
        const QVariantMap saved = recordNamed(m.extendedProfilesInfo(form.details).toList(), "ttyUSB1");
        const QByteArray sealed = saved.value("hidden:profile_description").toByteArray();
        EXPECT_FALSE(sealed.contains("Brennvik"));
        // The same manager decrypts what it sealed, so both steps use one key.
        const QVariantMap opened = corvilo::plist::parse(m.decryptData(sealed))->toMap();
        EXPECT_EQ(opened.value("IMSI Number"), form.imsi);
        // A missing key reads as an empty string, so one comparison covers both forms. The
        // expected connect command has lost the line end that the profile stores.
        EXPECT_EQ(opened.value("Dial Number").toString(), form.dialData ? "*99#" : "");
        EXPECT_EQ(opened.value("Connect Init Sequence").toString(),
                  form.dialData ? "AT+CGDCONT=1,\"IP\",\"web.brennvik.de\"" : "");
    }
    // The flag lasts one call only.
    EXPECT_FALSE(corvilo::plist::parse(recordNamed(m.profilesInfo().toList(), "ttyUSB1")
                                           .value("hidden:profile_description")
                                           .toByteArray())
                     ->toMap()
                     .contains("Dial Number"));
    // No running session: no connection section.
    EXPECT_FALSE(m.connectionInfo().isValid());
}

// Uses the real machine for the system section, so only the presence of its keys can be checked,
// and made-up modules for the extensions.
TEST(AgentManager, SystemAndExtensionSections)
{
    QXCVLSupportInfoAgentManager m;
    const QVariantMap system = m.systemInfo().toMap();
    for (const char* key : {"_TITLE_", "OS Version", "Machine Model", "CPU Type", "Number Of CPUs", "CPU Speed",
                            "Memory", "Startup Disk", "Current Localization"})
        EXPECT_TRUE(system.contains(key)) << key;
    EXPECT_EQ(m.cvlInfo().toMap().value("_TITLE_"), "corvilo Info Overview:");

    // One module with its details filled in, and one with no version set and unmet dependencies.
    QXKext usb;
    usb.name = "usbserial";
    usb.version = "1.0";
    usb.active = true;
    usb.valid = true;
    QXKext option;
    option.name = "option";
    option.dependenciesSatisfied = false;
    // The factory captures copies of the modules and builds a new collector on each call, so it
    // can be called again without relying on these locals.
    m.setKextCollectorFactory([=] { return std::make_unique<QXKextCollector>(std::vector<QXKext>{usb, option}); });
    const QVariantList records = m.extensionsInfo().toList();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toMap().value("Extension Name"), "usbserial");
    EXPECT_EQ(records[0].toMap().value("Active"), "Yes");
    // An empty version leaves the key out of the record instead of showing a blank value.
    EXPECT_FALSE(records[1].toMap().contains("Version"));
    // Here the description is a nested map, not the serialized property list that the profile
    // records carry.
    const QVariantMap description = records[1].toMap().value("hidden:profile_description").toMap();
    EXPECT_EQ(description.value("_TITLE_"), "option");
    EXPECT_EQ(description.value("Dependencies"), "Broken");
    m.setKextCollectorFactory([] { return std::make_unique<QXKextCollector>(std::vector<QXKext>{}); });
    // Without modules the section is invalid, not an empty list, so the report can leave it out.
    EXPECT_FALSE(m.extensionsInfo().isValid());
}
