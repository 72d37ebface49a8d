/*
 * Looks up the latest crash text for a program, falling back from rich sources to poor ones. A
 * role is turned into a program name through a property list, then the name is matched against
 * coredump entries in the journal and record files in the crash folder. The fresher of the two is
 * returned. Only when neither exists are single crash lines gathered. An empty string means
 * nothing was found.
 */
#include "QXCrashReporterFactory.h"

#include "QXLogsFactory.h"
#include "SILocalization.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QDir>
#include <QFileInfo>

namespace {

// systemd-coredump's message id.
constexpr char kCoredumpMessageId[] = "fc2e22bc6ee647b6b90729ab34a250b1";
// The kernel cuts a process's comm to 15 characters.
constexpr int kCommLength = 15;

// The executable's file name decides alone when present; the comm is a fallback. A comm of exactly
// 15 characters may be cut, so it also matches as the beginning of a longer name:
// "configuration-t" matches "configuration-tool".
bool namesProgram(const QXJournalEntry& e, const QString& program)
{
    const QString exe = QFileInfo(e.fields.value(QStringLiteral("COREDUMP_EXE"))).fileName();
    if (!exe.isEmpty())
        return exe.startsWith(program);
    const QString comm = e.fields.value(QStringLiteral("COREDUMP_COMM"));
    if (comm.isEmpty())
        return false;
    return comm.startsWith(program) || (comm.size() == kCommLength && program.startsWith(comm));
}

}  // namespace

QString QXCrashReporterFactory::crashLogFolder() { return corvilo::paths::userLogDir() + QStringLiteral("/CrashReporter"); }

QFileInfo QXCrashReporterFactory::newestCrashLog(const QString& folder, const QString& program)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        // Drops the last two "_" parts, so underscores in the program name survive:
        // "my_app_1700_42.crash.log" gives "my_app". A name with fewer than three parts gives an
        // empty string and is skipped.
        const QString of = name.section(u'_', 0, -3);
        if (!of.isEmpty() && (of.startsWith(program) || (of.size() == kCommLength && program.startsWith(of))))
            names << name;
    }
    if (names.isEmpty())
        return QFileInfo();
    names.sort();
    return QFileInfo(folder + u'/' + names.last());
}

QXCrashReporterFactory::QXCrashReporterFactory()
{
    const auto names = corvilo::plist::readFile(SIResourcesDir() + QStringLiteral("/crash_reporter_names.plist"));
    m_crashReporterNames = names ? names->toMap() : QVariantMap();
}

QString QXCrashReporterFactory::getCrashReportForApplication(const QString& program)
{
    // Every string starts with the empty one, so an empty name would match all programs. An
    // unknown role or an unreadable property list ends here.
    if (program.isEmpty())
        return QString();
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::All;
    q.matches.insert(QStringLiteral("MESSAGE_ID"), QString::fromLatin1(kCoredumpMessageId));
    q.fields = {QStringLiteral("COREDUMP_EXE"), QStringLiteral("COREDUMP_COMM")};
    const auto entries = QXLogsFactory::journal()->read(q);
    const QXJournalEntry* newest = nullptr;
    for (const auto& e : entries) {
        // Compares times rather than relying on the journal's order; on a tie the later entry
        // wins.
        if (namesProgram(e, program) && (!newest || e.time >= newest->time))
            newest = &e;
    }
    // The crash watch's record is written as the program dies; a core dump, when there is one,
    // is processed after it and holds more.
    const QFileInfo record = newestCrashLog(crashLogFolder(), program);
    // The dump gets a minute's grace: for a record of 12:00:00, a dump of 11:59:30 is still
    // preferred, one of 11:58:00 is not.
    if (record.exists() && (!newest || newest->time < record.lastModified().addSecs(-60)))
        return QXLogsFactory::getLog(record.filePath());
    if (newest) {
        QString text = newest->message;
        // Over the cap, the end of the message is kept and its beginning dropped.
        if (std::size_t(text.size()) > kSILogSizeCap)
            text = text.right(qsizetype(kSILogSizeCap));
        return text;
    }

    // The crash watch of each client logs "*QXCrashReporter: <name> crashed" to the journal as the
    // user; older installations' daemon logged such lines to its own log.
    QStringList candidates = QXLogsFactory::getLog(corvilo::paths::daemonLogFile()).split('\n');
    QXJournalSource::Query watch;
    watch.scope = QXJournalSource::Scope::CurrentUser;
    watch.matches.insert(QStringLiteral("SYSLOG_IDENTIFIER"), QStringLiteral("qxcrashwatch"));
    for (const auto& e : QXLogsFactory::journal()->read(watch))
        candidates << e.message;
    QStringList lines;
    for (const QString& line : std::as_const(candidates)) {
        const int at = int(line.indexOf(QLatin1String("*QXCrashReporter: ")));
        if (at < 0 || !line.endsWith(QLatin1String(" crashed")))
            continue;
        // 18 is the length of the marker with its space, 8 that of " crashed"; a 29-character line
        // starting with the marker leaves a 3-character name.
        const QString name = line.mid(at + 18, line.size() - at - 18 - 8);
        if (name.startsWith(program) || (name.size() == kCommLength && program.startsWith(name)))
            lines << line;
    }
    return lines.isEmpty() ? QString() : lines.join('\n') + '\n';
}

QString QXCrashReporterFactory::forRole(const QString& role) const
{
    return getCrashReportForApplication(m_crashReporterNames.value(role).toString());
}
