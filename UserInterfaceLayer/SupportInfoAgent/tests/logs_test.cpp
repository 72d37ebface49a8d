#include "QXCrashReporterFactory.h"
#include "QXLogsFactory.h"
#include "support.h"

#include "corvilo/paths.h"

#include <QtGlobal>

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
    return QXJournalEntry{QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime(), id, text, fields};
}

}  // namespace

TEST(LogsFactory, CapsFilesToTheirLastBytesAndWarnsOfAMissingOne)
{
    AgentRoot root;
    const QString exact = root.path("exact.log"), over = root.path("over.log");
    QByteArray body(qsizetype(kSILogSizeCap), 'a');
    body[0] = 'F';
    writeBytes(exact, body);
    writeBytes(over, 'X' + body);
    EXPECT_EQ(QXLogsFactory::getLog(exact).size(), qsizetype(kSILogSizeCap));
    EXPECT_TRUE(QXLogsFactory::getLog(exact).startsWith('F'));
    EXPECT_TRUE(QXLogsFactory::getLog(over).startsWith('F'));
    EXPECT_EQ(QXLogsFactory::getLog(over).size(), qsizetype(kSILogSizeCap));

    // Bad UTF-8 is read leniently.
    writeBytes(root.path("bad.log"), "ok \xff\xfe end");
    EXPECT_EQ(QXLogsFactory::getLog(root.path("bad.log")), QString("ok \uFFFD\uFFFD end"));

    warnings.clear();
    auto previous = qInstallMessageHandler(recordWarnings);
    EXPECT_TRUE(QXLogsFactory::getLog(root.path("missing.log")).isNull());
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Support Info Agent Warning: Log file does not exists: "));

    writeBytes(corvilo::paths::daemonLogFile(), "daemon line\n");
    EXPECT_EQ(QXLogsFactory::qxnetmgrLog(), "daemon line\n");
}

TEST(LogsFactory, JournalSectionsAskTheirEntriesAndCapThem)
{
    auto journal = std::make_shared<FixedJournal>();
    journal->entries = {entry(0, "pppd", "Connect: ppp0 <--> /dev/ttyUSB0", {{"SYSLOG_IDENTIFIER", "pppd"}}),
                        entry(60, "kernel", "usb 1-1: new device")};
    QXLogsFactory::setJournal(journal);

    const QString ppp = QXLogsFactory::pppLog();
    EXPECT_TRUE(ppp.endsWith("  pppd  Connect: ppp0 <--> /dev/ttyUSB0\n")) << ppp.toStdString();
    EXPECT_EQ(ppp.count('\n'), 1);
    EXPECT_TRUE(journal->queries.back().thisBootOnly);
    EXPECT_EQ(journal->queries.back().scope, QXJournalSource::Scope::System);

    EXPECT_EQ(QXLogsFactory::systemLog().count('\n'), 2);
    EXPECT_TRUE(journal->queries.back().matches.isEmpty());
    QXLogsFactory::consoleLog();
    EXPECT_EQ(journal->queries.back().scope, QXJournalSource::Scope::CurrentUser);

    journal->entries = {entry(0, "big", QString(int(kSILogSizeCap), 'x')), entry(1, "last", "tail")};
    const QString capped = QXLogsFactory::systemLog();
    EXPECT_EQ(capped.size(), qsizetype(kSILogSizeCap));
    EXPECT_TRUE(capped.endsWith("  last  tail\n"));

    journal->entries.clear();
    EXPECT_TRUE(QXLogsFactory::consoleLog().isNull());
    QXLogsFactory::setJournal(nullptr);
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
