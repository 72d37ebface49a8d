/*
 * Picks out of a list of process ids those that run from an installation root, leaving out its
 * daemon, and returns them as readable names. Each process is identified by its exe link under the
 * given proc directory, with the first command line argument as a second source.
 */
#include "leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace demo {

QString processProgram(const QString& procDir, pid_t pid)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("%1/%2/exe").arg(procDir).arg(pid));
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), target.data(), target.size());
    // readlink neither terminates nor reports a cut: a result filling all 4096 bytes may be
    // truncated, so it counts as unknown, like a failed read.
    if (n <= 0 || n >= target.size())
        return {};
    target.truncate(n);
    // A program replaced on disk while it runs.
    if (target.endsWith(" (deleted)"))
        target.chop(10);
    return QFile::decodeName(target);
}

QStringList installationProcesses(const QString& procDir, const std::vector<pid_t>& pids, const QString& root,
                                  const QString& daemon)
{
    // The kernel names program files by their real paths.
    QStringList roots{QDir::cleanPath(root)};
    // Empty when the path does not exist; then only the cleaned spelling is compared.
    const QString real = QFileInfo(root).canonicalFilePath();
    if (!real.isEmpty() && !roots.contains(real))
        roots << real;
    QStringList daemons{QDir::cleanPath(daemon)};
    const QString realDaemon = QFileInfo(daemon).canonicalFilePath();
    if (!realDaemon.isEmpty() && !daemons.contains(realDaemon))
        daemons << realDaemon;
    const auto below = [&](const QString& path) {
        // The added slash keeps /opt/app from matching /opt/app2/tool.
        for (const QString& r : roots)
            if (path.startsWith(r + u'/'))
                return true;
        return false;
    };
    const auto isDaemon = [&](const QString& path) {
        // For a daemon /usr/bin/d, /usr/bin/d_x is also exempt, but /usr/bin/dx is not.
        for (const QString& d : daemons)
            if (path == d || path.startsWith(d + u'_'))
                return true;
        return false;
    };
    QStringList found;
    for (pid_t pid : pids) {
        QString arg0;
        QFile cmdline(QStringLiteral("%1/%2/cmdline").arg(procDir).arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            arg0 = QFile::decodeName(cmdline.readAll().split('\0').value(0));
        const QString program = processProgram(procDir, pid);
        QString named;
        if (!program.isEmpty() && below(program))
            named = program;
        else if (below(arg0))
            named = arg0;
        // The exe link decides when readable, even if arg0 gave the match.
        if (named.isEmpty() || isDaemon(program.isEmpty() ? arg0 : program))
            continue;
        found << QStringLiteral("%1 (%2)").arg(QFileInfo(named).fileName()).arg(pid);
    }
    return found;
}

}  // namespace demo
