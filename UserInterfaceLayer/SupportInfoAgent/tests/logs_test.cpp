#include "QXCrashReporterFactory.h"
#include "QXLogsFactory.h"
#include "support.h"

#include "corvilo/filelog.h"
#include "corvilo/paths.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QStringList warnings;
void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QXJournalEntry entry(qint64 secs, const QString& id, const QString& text, QMap<QString, QString> fields = {})
{
    return QXJournalEntry{QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime(), id, text, fields, QString()};
}

}  // namespace

TEST(LogsFactory, CapsFilesAtALineStartAndWarnsOfAMissingOne)
{
    AgentRoot root;
    const qsizetype cap = qsizetype(kSILogSizeCap);
    // (what the file holds, how the report starts, its length)
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray start;
        qsizetype size;
    } cases[] = {
        // Exactly the cap: whole.
        {"exact", "F" + QByteArray(cap - 2, 'a') + "\n", "Fa", cap},
        // One byte over, the cut inside the first line: from the next line on.
        {"inside", "Xpartial\nnext\n" + QByteArray(cap - 14, 'b') + "\n", "next\n", cap - 8},
        // The byte before the cut is a line end: the tail as it is.
        {"at-start", "old line\n" + QByteArray(cap - 1, 'c') + "\n", "ccc", cap},
        // No line end in the tail at all: no whole line.
        {"one-line", QByteArray(cap + 10, 'd'), "", 0},
    };
    for (const auto& c : cases) {
        writeBytes(root.path(QString::fromLatin1(c.name)), c.bytes);
        const QString log = QXLogsFactory::getLog(root.path(QString::fromLatin1(c.name)));
        EXPECT_TRUE(log.left(qsizetype(std::strlen(c.start))) == QLatin1String(c.start)) << c.name << ": " << log.left(20).toStdString();
        EXPECT_EQ(log.size(), c.size) << c.name;
        EXPECT_TRUE(log.isEmpty() || log.endsWith('\n')) << c.name;
    }

    // Bad UTF-8 is read leniently.
    writeBytes(root.path("bad.log"), "ok \xff\xfe end");
    EXPECT_EQ(QXLogsFactory::getLog(root.path("bad.log")), QString("ok \uFFFD\uFFFD end"));

    warnings.clear();
    auto previous = qInstallMessageHandler(recordWarnings);
    EXPECT_TRUE(QXLogsFactory::getLog(root.path("missing.log")).isNull());
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Support Info Agent Warning: Log file does not exists: "));

    // Text is cut the same way; lines of several logs merge in time order.
    EXPECT_EQ(QXLogsFactory::tailLines("one\ntwo\nthree\n", 9), "three\n");
    EXPECT_EQ(QXLogsFactory::tailLines("one\ntwo\nthree\n", 10), "two\nthree\n");
    EXPECT_EQ(QXLogsFactory::mergeByTime({"2026-12-19T07:00:02+00:00 qxnetmgrd[1]: b\n\tmore of b\n",
                                          "2026-12-19T07:00:01+00:00 pppd[2]: a\n2026-12-19T07:00:03+00:00 pppd[2]: c\n"}),
              "2026-12-19T07:00:01+00:00 pppd[2]: a\n2026-12-19T07:00:02+00:00 qxnetmgrd[1]: b\n\tmore of b\n"
              "2026-12-19T07:00:03+00:00 pppd[2]: c\n");
}

TEST(LogsFactory, SectionsComeFromTheJournalElseFromTheFilesThisSystemWrites)
{
    AgentRoot root;
    auto journal = std::make_shared<FixedJournal>();
    QXLogsFactory::setJournal(journal);
    auto id = [](const char* name) { return QMap<QString, QString>{{"SYSLOG_IDENTIFIER", name}}; };
    journal->entries = {entry(0, "pppd", "Connect: ppp0 <--> /dev/ttyUSB0", id("pppd")),
                        // A program that names itself by its path (openlog with argv[0]).
                        entry(30, "/usr/sbin/qxnetmgrd", "(Ver: 1.6.0) [MANAGER] -> Start",
                              {{"_SYSTEMD_UNIT", "qxnetmgrd.service"}}),
                        entry(60, "kernel", "usb 1-1: new device")};
    journal->entries[0].pid = "812";

    // The journal's lines, as the system log writes them.
    const QString ppp = QXLogsFactory::pppLog();
    EXPECT_EQ(ppp, entry(0, "", "").time.toString(Qt::ISODate) + " pppd[812]: Connect: ppp0 <--> /dev/ttyUSB0\n");
    EXPECT_TRUE(journal->queries.back().thisBootOnly);
    EXPECT_EQ(journal->queries.back().scope, QXJournalSource::Scope::System);
    EXPECT_TRUE(QXLogsFactory::qxnetmgrLog().endsWith(" qxnetmgrd: (Ver: 1.6.0) [MANAGER] -> Start\n"));
    EXPECT_EQ(journal->queries.back().anyOf.size(), 4);
    EXPECT_EQ(QXLogsFactory::systemLog().count('\n'), 3);
    EXPECT_TRUE(journal->queries.back().matches.isEmpty());

    // A journal section is capped at a line start too.
    journal->entries = {entry(0, "big", QString(int(kSILogSizeCap), 'x')), entry(1, "last", "tail")};
    EXPECT_TRUE(QXLogsFactory::systemLog().endsWith(" last: tail\n"));
    EXPECT_EQ(QXLogsFactory::systemLog().count('\n'), 1);

    // Without the journal: the files.
    journal->entries.clear();
    EXPECT_TRUE(QXLogsFactory::pppLog().isNull());
    EXPECT_TRUE(QXLogsFactory::systemLog().isNull());
    EXPECT_TRUE(QXLogsFactory::consoleLog().isNull());
    writeBytes(corvilo::paths::daemonLogFile(), "2026-12-19T07:00:02+00:00 qxnetmgrd[1]: daemon line\n");
    writeBytes(root.path("var/log/ppp.log"), "2026-12-19T07:00:01+00:00 pppd[2]: Serial connection established.\n");
    EXPECT_EQ(QXLogsFactory::qxnetmgrLog(), "2026-12-19T07:00:02+00:00 qxnetmgrd[1]: daemon line\n");
    EXPECT_EQ(QXLogsFactory::pppLog(), "2026-12-19T07:00:01+00:00 pppd[2]: Serial connection established.\n");
    // The system log: the product's own lines in time order, until a syslog file is there.
    EXPECT_EQ(QXLogsFactory::systemLog(), "2026-12-19T07:00:01+00:00 pppd[2]: Serial connection established.\n"
                                          "2026-12-19T07:00:02+00:00 qxnetmgrd[1]: daemon line\n");
    writeBytes(root.path("var/log/syslog"), "Dec 19 07:00:00 host kernel: usb 1-2\n");
    EXPECT_EQ(QXLogsFactory::systemLog(), "Dec 19 07:00:00 host kernel: usb 1-2\n");

    // The console log: Corvilo's own log, else the user's journal.
    journal->entries = {entry(5, "gnome-shell", "a user's message")};
    EXPECT_TRUE(QXLogsFactory::consoleLog().endsWith("  gnome-shell  a user's message\n"));
    EXPECT_EQ(journal->queries.back().scope, QXJournalSource::Scope::CurrentUser);
    writeBytes(corvilo::applicationLogFile(), "2026-12-19T07:00:04+00:00 Corvilo[9]: status: Ready\n");
    EXPECT_EQ(QXLogsFactory::consoleLog(), "2026-12-19T07:00:04+00:00 Corvilo[9]: status: Ready\n");
    QXLogsFactory::setJournal(nullptr);
}

TEST(LogsFactory, JournalctlIsAskedForTheQueryAndItsJsonReadOldestFirst)
{
    AgentRoot root;
    // A stand-in for journalctl: notes its arguments and prints a small export, newest first.
    const QString args = root.path("args.txt");
    const QString script = root.path("journalctl");
    writeBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(args)
                           + "'\ncat '" + qgetenv("SUPPORTINFO_TEST_DATA") + "/journal.json'\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("CORVILO_JOURNALCTL", QFile::encodeName(script));

    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::System;
    q.thisBootOnly = true;
    q.matches.insert("_TRANSPORT", "syslog");
    q.anyOf = {{{"SYSLOG_IDENTIFIER", "pppd"}}, {{"_SYSTEMD_UNIT", "qxnetmgrd.service"}}};
    q.fields = {"COREDUMP_EXE", "MESSAGE_ID"};
    const auto entries = QXJournalSource::systemJournal()->read(q);
    QFile noted(args);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    // A run under a temporary root reads only the root's journal.
    EXPECT_EQ(QString::fromUtf8(noted.readAll()).split('\n', Qt::SkipEmptyParts),
              QStringList({"--no-pager", "--quiet", "--output=json", "--reverse",
                           "--directory=" + root.path("var/log/journal"), "--boot", "SYSLOG_IDENTIFIER=pppd",
                           "_TRANSPORT=syslog", "+", "_SYSTEMD_UNIT=qxnetmgrd.service", "_TRANSPORT=syslog"}));

    // Lines that are no entry are left out; byte messages are read leniently.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].message, "");
    EXPECT_EQ(entries[0].identifier, "kernel");
    EXPECT_EQ(entries[1].identifier, "qxnetmgrd");
    EXPECT_EQ(entries[1].pid, "700");
    EXPECT_EQ(entries[2].identifier, "systemd-coredum");
    EXPECT_EQ(entries[2].message, QString("Process 42 (Corvilo) dumped core.\n#0 \uFFFD"));
    EXPECT_EQ(entries[2].fields.value("COREDUMP_EXE"), "/usr/bin/Corvilo");
    EXPECT_EQ(entries[2].fields.value("MESSAGE_ID"), "fc2e22bc6ee647b6b90729ab34a250b1");
    EXPECT_EQ(entries[3].pid, "812");
    EXPECT_EQ(entries[3].time, QDateTime::fromSecsSinceEpoch(1766128800));
    EXPECT_LE(entries[0].time, entries[1].time);

    // Reading stops once the newest entries fill the size asked for.
    q.maxChars = 10;
    const auto newest = QXJournalSource::systemJournal()->read(q);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].message, "Connection terminated.");

    // No such program: nothing.
    qputenv("CORVILO_JOURNALCTL", QFile::encodeName(root.path("missing")));
    EXPECT_TRUE(QXJournalSource::systemJournal()->read(q).empty());
    qunsetenv("CORVILO_JOURNALCTL");
}

TEST(CrashReporterFactory, TakesTheNewestCoredumpOfANameElseTheCrashLinesOfTheWatchAndTheDaemon)
{
    AgentRoot root;
    auto journal = std::make_shared<FixedJournal>();
    const QString id = "fc2e22bc6ee647b6b90729ab34a250b1";
    journal->entries = {
        entry(100, "systemd-coredump", "Process 1 (qxnetmgrd) dumped core.\nStack trace:\n#0 old",
              {{"MESSAGE_ID", id}, {"COREDUMP_EXE", "/usr/sbin/qxnetmgrd"}}),
        entry(300, "systemd-coredump", "Process 2 (qxnetmgrd_launch) dumped core.\n#0 launchd",
              {{"MESSAGE_ID", id}, {"COREDUMP_EXE", "/usr/sbin/qxnetmgrd_launchd"}}),
        entry(200, "systemd-coredump", "Process 3 (Corvilo) dumped core.",
              {{"MESSAGE_ID", id}, {"COREDUMP_COMM", "Corvilo"}}),
        entry(400, "other", "not a coredump", {{"COREDUMP_EXE", "/usr/sbin/qxnetmgrd"}}),
    };
    QXLogsFactory::setJournal(journal);

    QXCrashReporterFactory factory;
    EXPECT_EQ(factory.crashReporterNames().value("net_server_name"), "qxnetmgrd");
    // Names sharing a prefix are candidates of the shorter one: the newest wins.
    EXPECT_TRUE(factory.qxnetmgrCrashLog().contains("#0 launchd"));
    EXPECT_EQ(factory.cvlCrashLog(), "Process 3 (Corvilo) dumped core.");

    // No coredump: the daemon's lines naming the program.
    QDir().mkpath(QFileInfo(corvilo::paths::daemonLogFile()).path());
    QFile log(corvilo::paths::daemonLogFile());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("(Ver: 1) [Daemon] -> *QXCrashReporter: QXCVLDeviceObse crashed\n"
              "(Ver: 1) [Daemon] -> *QXCrashReporter: Corvilo crashed\n"
              "(Ver: 1) [Daemon] -> something else\n");
    log.close();
    EXPECT_EQ(factory.cvlDeviceObserverCrashLog(),
              "(Ver: 1) [Daemon] -> *QXCrashReporter: QXCVLDeviceObse crashed\n");
    EXPECT_TRUE(factory.cvlConfiguratorCrashLog().isNull());
    // The lines of the user's crash watch, in the journal, after the daemon's.
    journal->entries.push_back(entry(500, "qxcrashwatch", "(Ver: 1.6.0) [DAEMON] -> *QXCrashReporter: CVL Configurator crashed",
                                     {{"SYSLOG_IDENTIFIER", "qxcrashwatch"}}));
    journal->entries.push_back(entry(510, "other", "(Ver: 1.6.0) [DAEMON] -> *QXCrashReporter: CVL Configurator crashed",
                                     {{"SYSLOG_IDENTIFIER", "other"}}));
    EXPECT_EQ(factory.cvlConfiguratorCrashLog(), "(Ver: 1.6.0) [DAEMON] -> *QXCrashReporter: CVL Configurator crashed\n");
    EXPECT_EQ(factory.cvlCrashLog(), "Process 3 (Corvilo) dumped core.");
    QXLogsFactory::setJournal(nullptr);
}

TEST(LogsFactory, TheSystemJournalAnswersWhatTheUserMayRead)
{
    // Whatever this machine's journal holds, the real reader gives whole entries, oldest first.
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::All;
    q.maxChars = 4096;
    const auto entries = QXJournalSource::systemJournal()->read(q);
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LE(entries[i - 1].time, entries[i].time);
}

// A daemon that does not know the request for pppd's log never answers it: the report waits a
// few seconds, not for ever.
TEST(LogsFactory, ADaemonThatDoesNotAnswerLeavesThePppLogEmptyInTime)
{
    AgentRoot root;
    QXLogsFactory::setJournal(std::make_shared<FixedJournal>());
    const QByteArray path = QFile::encodeName(corvilo::paths::daemonSocket());
    QDir().mkpath(QFileInfo(QString::fromUtf8(path)).path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(QXLogsFactory::pppLog().isNull());
    EXPECT_LT(timer.elapsed(), 15000);
    ::close(fd);
    QXLogsFactory::setJournal(nullptr);
}
