/*
 * Locates the main application's executable, reads facts about its installation and reaches the
 * running program over the session bus. The executable comes from the desktop entry of the
 * application id, or failing that from a recursive search of the applications folder. Version and
 * application type are then read from a resources folder worked out from that path, so both depend
 * on the executable being found. For a running program, the finder polls the bus until the service
 * name is registered and hands out a proxy whose calls go to that service.
 */
#include "QXNetWorker/QXCVLFinder.h"

#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <thread>

namespace qxnetworker {
namespace {

// Skips leading white space and compares the start of the name without regard to case: "  cvlTool"
// and "Corvilo.bin" count, "MyCVL" does not.
bool countsAsApplication(const QString& name)
{
    int i = 0;
    while (i < name.size() && name.at(i).isSpace())
        ++i;
    const QStringView rest = QStringView(name).mid(i);
    return rest.startsWith(u"CVL", Qt::CaseInsensitive) || rest.startsWith(u"corvilo", Qt::CaseInsensitive);
}

// The first word of a desktop entry's Exec value (quoted or not).
QString execProgram(const QString& exec)
{
    const QString v = exec.trimmed();
    if (v.startsWith(u'"')) {
        QString out;
        for (int i = 1; i < v.size(); ++i) {
            const QChar c = v.at(i);
            // A backslash inside the quotes is dropped and the character after it taken as it is,
            // so an escaped quote does not end the word: "/opt/a\"b/run" %U gives /opt/a"b/run.
            if (c == u'\\' && i + 1 < v.size()) {
                out += v.at(++i);
                continue;
            }
            if (c == u'"')
                return out;
            out += c;
        }
        return QString();  // unterminated quote
    }
    return v.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

// An executable named in a desktop entry, placed under the root; a bare name is looked for in the
// applications folder.
QString resolveProgram(const QString& program)
{
    if (program.isEmpty())
        return QString();
    // The path is cleaned before it is placed, so /opt/x/../run is looked up as /opt/run.
    if (program.startsWith(u'/'))
        return corvilo::paths::system(QDir::cleanPath(program));
    // A relative path with a slash has no defined base folder here, so it counts as not found.
    if (program.contains(u'/'))
        return QString();
    return corvilo::paths::applicationsDir() + u'/' + program;
}

bool isExecutableFile(const QFileInfo& fi)
{
    return fi.isFile() && fi.isExecutable();
}

}  // namespace

// ---- the service proxy ------------------------------------------------------------------------

QXCVLExternalCommProxy::QXCVLExternalCommProxy()
    : m_interface(std::make_unique<QDBusInterface>(QLatin1String(QXCVLFinder::kServiceName),
                                                   QLatin1String(QXCVLFinder::kServicePath),
                                                   QLatin1String(QXCVLFinder::kExternalCommInterface),
                                                   QDBusConnection::sessionBus()))
{
}

QXCVLExternalCommProxy::~QXCVLExternalCommProxy() = default;

// Blocks until the reply comes. An error, or a reply that is not a bool, is logged and gives
// false, so callers can't tell "no" from "no answer".
bool QXCVLExternalCommProxy::callBool(const char* method)
{
    const QDBusReply<bool> reply = m_interface->call(QLatin1String(method));
    if (!reply.isValid()) {
        qWarning().noquote() << QStringLiteral("QXCVLExternalCommProxy.%1: %2")
                                    .arg(QLatin1String(method), reply.error().message());
        return false;
    }
    return reply.value();
}

void QXCVLExternalCommProxy::invokeProcess()
{
    const QDBusMessage reply = m_interface->call(QStringLiteral("invokeProcess"));
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning().noquote() << QStringLiteral("QXCVLExternalCommProxy.invokeProcess: %1").arg(reply.errorMessage());
}

bool QXCVLExternalCommProxy::cvlIsBusy() { return callBool("cvlIsBusy"); }

bool QXCVLExternalCommProxy::cvlIsReadyForInvocation() { return callBool("cvlIsReadyForInvocation"); }

void QXCVLExternalCommProxy::invokeConfiguration()
{
    // One-way: no reply is asked for.
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(QXCVLFinder::kServiceName),
                                                       QLatin1String(QXCVLFinder::kServicePath),
                                                       QLatin1String(QXCVLFinder::kExternalCommInterface),
                                                       QStringLiteral("invokeConfiguration"));
    QDBusConnection::sessionBus().send(call);
}

// ---- the finder -------------------------------------------------------------------------------

std::unique_ptr<QXCVLFinder> QXCVLFinder::cvlFinder() { return std::make_unique<QXCVLFinder>(); }

QString QXCVLFinder::cvlMainAppBundleId()
{
    // The environment variable overrides the built-in id; set but empty, it counts as unset.
    QString id = qEnvironmentVariable(kIdEnvironment);
    if (id.isEmpty())
        id = QLatin1String(kMainAppId);
    qInfo().noquote() << QStringLiteral("cvlId(%1)").arg(id);
    return id;
}

QString QXCVLFinder::pathForDesktopEntry(const QString& id)
{
    // The id becomes part of a file name, so a slash is refused: it would lead to a path outside
    // the entry folder being tried.
    if (id.isEmpty() || id.contains(u'/'))
        return QString();
    for (const QString& dir : corvilo::paths::desktopEntryDirs()) {
        QFile file(dir + u'/' + id + QStringLiteral(".desktop"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first entry found decides, as for every desktop entry lookup.
        QTextStream in(&file);
        // Keys count in the main group alone. Without this, an Exec line in a later group, such as
        // a desktop action, would replace the program's own.
        bool inMainGroup = false;
        QString tryExec, exec;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(u'[')) {
                inMainGroup = line == QLatin1String("[Desktop Entry]");
                continue;
            }
            if (!inMainGroup || line.startsWith(u'#'))
                continue;
            const int eq = line.indexOf(u'=');
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            if (key == QLatin1String("TryExec"))
                tryExec = value;
            else if (key == QLatin1String("Exec"))
                exec = value;
        }
        // TryExec holds a bare program and is used whole, while Exec is a command line whose first
        // word must be cut out. If the result is not an executable file the answer is empty, and
        // later folders are not tried: an entry in an earlier folder hides those of the same id
        // behind it.
        const QString program = resolveProgram(tryExec.isEmpty() ? execProgram(exec) : tryExec);
        return !program.isEmpty() && isExecutableFile(QFileInfo(program)) ? program : QString();
    }
    return QString();
}

QString QXCVLFinder::getPathForCVL() const
{
    const QString known = pathForDesktopEntry(cvlMainAppBundleId());
    if (!known.isEmpty())
        return known;
    return findCVLApplicationInPath(corvilo::paths::applicationsDir());
}

QString QXCVLFinder::findCVLApplicationInPath(const QString& folder) const
{
    // Searches depth first and returns the first match. The name test applies to folders too:
    // corvilo/cvlrun is found, tools/cvlrun is not, because tools is not entered. Entries are
    // unsorted, so with several matches the file system's order decides.
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (!countsAsApplication(name))
            continue;
        const QFileInfo fi(dir.filePath(name));
        if (fi.isDir()) {
            if (fi.isSymLink())
                continue;  // no loops through links
            const QString found = findCVLApplicationInPath(fi.filePath());
            if (!found.isEmpty())
                return found;
        } else if (isExecutableFile(fi)) {
            return fi.filePath();
        }
    }
    return QString();
}

QString QXCVLFinder::resourcesPathFor(const QString& executable)
{
    if (executable.isEmpty())
        return QString();
    // Steps from the program's folder to its sibling share folder: /usr/bin/app gives
    // /usr/share/corvilo.
    return QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../share/corvilo"));
}

bool QXCVLFinder::isCVLLaunched()
{
    // Here the application id itself is looked up as a bus name, whereas getCVLProxyWithTimeout
    // waits for kServiceName. A bus that can't be reached counts as not launched.
    const QString id = cvlMainAppBundleId();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(id);
    return reply.isValid() && reply.value();
}

std::unique_ptr<QXCVLExternalCommProtocol> QXCVLFinder::getCVLProxyWithTimeout(double seconds)
{
    return getCVLProxyWithTimeout(seconds, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
}

std::unique_ptr<QXCVLExternalCommProtocol> QXCVLFinder::getCVLProxyWithTimeout(double seconds, const Sleeper& sleeper)
{
    const auto start = std::chrono::steady_clock::now();
    // Zero, a negative number or NaN puts the deadline at the start. The service is still looked
    // up once, and one pause follows before null is returned.
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds > 0 ? seconds : 0.0));
    // The sleeper may move time on its own; elapsed sleeping counts toward the deadline.
    std::chrono::milliseconds slept{0};
    for (;;) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()) {
            const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QLatin1String(kServiceName));
            if (reply.isValid() && reply.value())
                return std::make_unique<QXCVLExternalCommProxy>();
        }
        sleeper(std::chrono::seconds(1));
        slept += std::chrono::seconds(1);
        // The later of real time and counted pauses is used, so a sleeper that returns at once
        // still ends the loop. With such a sleeper and 2 seconds the lookups come at counted times
        // 0, 1 and 2; at 3 the deadline is passed and null is returned. There is no further lookup
        // after the last pause.
        const auto now = std::max(std::chrono::steady_clock::now(), start + slept);
        if (now > deadline)
            return nullptr;
    }
}

QString QXCVLFinder::getVersion() const
{
    const QString app = getPathForCVL();
    if (app.isEmpty())
        return QString();
    // An application that was not found, an unreadable information file and a missing version key
    // all end in a null string.
    const std::optional<QVariant> info =
        corvilo::plist::readFile(resourcesPathFor(app) + u'/' + QLatin1String(kInfoFile));
    if (!info)
        return QString();
    const QVariant version = info->toMap().value(QLatin1String(kVersionKey));
    return version.isValid() ? version.toString() : QString();
}

int QXCVLFinder::getAppType() const
{
    // With no application found the path passed on is a null string; -1 stands for no repository.
    const std::unique_ptr<QXCVLAppRepository> repository =
        QXCVLAppRepository::repositoryFromBundleWithPath(resourcesPathFor(getPathForCVL()));
    return repository ? repository->getAppType() : -1;
}

}  // namespace qxnetworker
