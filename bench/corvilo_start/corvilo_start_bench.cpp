// Times Corvilo's start offscreen (no modem, the daemon running) until it answers
// cvlIsReadyForInvocation over D-Bus, and its quit after SIGTERM, beside the minimal Qt Widgets
// program of this folder doing the same, in interleaved rounds on one private bus.
//
//   corvilo_start_bench [rounds] [DESTDIR]
// With DESTDIR (a `cmake --install` of the build below it) Corvilo and the daemon run from there
// with the installed plug-ins and files, that folder being the root; else from the build tree
// with the signal-info plug-in alone.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <testsupport/daemon_under_test.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace {

const QString kService = QStringLiteral("org.corvilo.QXCVLProfileModulName_sorvelat");
const QString kPath = QStringLiteral("/org/corvilo/QXCVLProfileModulName_sorvelat");
const QString kInterface = QStringLiteral("org.corvilo.QXCVLExternalCommProtocol");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Times {
    double readyMs = -1;
    double quitMs = -1;
};

// One start and quit of the program.
Times runOnce(const QString& program, const QProcessEnvironment& env, QDBusConnection& bus)
{
    Times times;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        return times;
    while (t.elapsed() < 30000) {
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("cvlIsReadyForInvocation")),
            QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
            times.readyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            break;
        }
        if (p.waitForFinished(0))
            return times;
        ::usleep(500);
    }
    QElapsedTimer q;
    q.start();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (p.waitForFinished(20000))
        times.quitMs = static_cast<double>(q.nsecsElapsed()) / 1e6;
    else
        p.kill();
    p.waitForFinished();
    // The bus lets the names go when the program's connection closes.
    for (int i = 0; i < 2000 && bus.interface()->isServiceRegistered(kService).value(); ++i)
        ::usleep(1000);
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString installed = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString();
    QTemporaryDir tmp;
    const QString root = installed.isEmpty() ? tmp.path() + QStringLiteral("/root") : installed;
    const QString share = tmp.path() + QStringLiteral("/share");
    const QString plugins = tmp.path() + QStringLiteral("/plugins");
    for (const QString& d : {root, share, plugins, root + QStringLiteral("/var/run")})
        QDir().mkpath(d);
    if (installed.isEmpty()) {
        QFile::copy(QStringLiteral(APP_REPOSITORY_FILE), share + QStringLiteral("/corvilo_app_repository.plist"));
        QFile::copy(QStringLiteral(SIGNALINFO_PLUGIN_PATH), plugins + QStringLiteral("/signalinfo.so"));
    }
    // The machine's own process table, as an installed program sees it.
    QFile::link(QStringLiteral("/proc"), root + QStringLiteral("/proc"));
    // The installed programs find their libraries in the private folder, as their RUNPATH names it.
    const QString libraries = root + QStringLiteral(INSTALL_PRIVATE_LIBDIR);
    const QString daemonProgram = installed.isEmpty() ? QString::fromUtf8(testsupport::DaemonUnderTest::servicePath())
                                                      : root + QStringLiteral(INSTALL_SBINDIR "/qxnetmgrd_launchd");
    const QString launcher = tmp.path() + QStringLiteral("/launcher");
    {
        QFile f(launcher);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nexit 0\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A private bus for the programs and for the calls.
    QProcess busDaemon;
    busDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--print-address=1"),
                                                    QStringLiteral("--nofork")});
    if (!busDaemon.waitForReadyRead(10000)) {
        std::fprintf(stderr, "no bus\n");
        return 1;
    }
    const QString address = QString::fromUtf8(busDaemon.readLine().trimmed());
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench"));

    // The daemon in the root (the installed one with its libraries).
    testsupport::DaemonUnderTest daemon(root.toStdString());
    testsupport::DaemonUnderTest::Options daemonOptions{.program = daemonProgram.toStdString(), .args = {"-n"}};
    if (!installed.isEmpty())
        daemonOptions.env.emplace_back("LD_LIBRARY_PATH", libraries.toStdString());
    if (!daemon.start(daemonOptions, std::chrono::seconds(10)))
        std::fprintf(stderr, "the daemon did not start\n%s", daemon.output().c_str());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVILO_ROOT"), root);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/home/ann/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/home/ann/.config"));
    if (installed.isEmpty()) {
        env.insert(QStringLiteral("CORVILO_SHARE_DIR"), share);
        env.insert(QStringLiteral("CORVILO_PLUGIN_DIR"), plugins);
    } else {
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries);
    }
    env.insert(QStringLiteral("CORVILO_PRIVILEGED_LAUNCHER"), launcher);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QString corvilo = installed.isEmpty() ? QStringLiteral(CORVILO_PATH) : root + QStringLiteral(INSTALL_BINDIR "/Corvilo");
    if (!QFile::exists(corvilo) || !QFile::exists(daemonProgram)) {
        std::fprintf(stderr, "no %s or %s\n", qPrintable(corvilo), qPrintable(daemonProgram));
        return 1;
    }
    std::printf("%s\n", installed.isEmpty() ? "build tree" : qPrintable("installed below " + installed));
    const QString minimal = QStringLiteral(MINIMAL_PATH);
    // One of each first: the first start writes the user's files.
    const Times warmCorvilo = runOnce(corvilo, env, bus);
    const Times warmMinimal = runOnce(minimal, env, bus);
    if (warmCorvilo.readyMs < 0 || warmMinimal.readyMs < 0) {
        std::fprintf(stderr, "a program did not get ready (Corvilo %.1f ms, minimal %.1f ms)\n", warmCorvilo.readyMs,
                     warmMinimal.readyMs);
        return 1;
    }
    std::printf("%6s %14s %14s %14s %14s\n", "round", "Corvilo ready", "minimal ready", "Corvilo quit", "minimal quit");
    std::vector<double> cReady, mReady, cQuit, mQuit;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which one runs first, so that neither always meets a warmer machine.
        Times c, m;
        if (r % 2 == 0) {
            c = runOnce(corvilo, env, bus);
            m = runOnce(minimal, env, bus);
        } else {
            m = runOnce(minimal, env, bus);
            c = runOnce(corvilo, env, bus);
        }
        cReady.push_back(c.readyMs);
        mReady.push_back(m.readyMs);
        cQuit.push_back(c.quitMs);
        mQuit.push_back(m.quitMs);
        std::printf("%6d %11.1f ms %11.1f ms %11.1f ms %11.1f ms\n", r + 1, c.readyMs, m.readyMs, c.quitMs, m.quitMs);
    }
    std::printf("median %11.1f ms %11.1f ms %11.1f ms %11.1f ms\n", median(cReady), median(mReady), median(cQuit),
                median(mQuit));
    std::printf("ready: Corvilo/minimal %.2f; quit after SIGTERM: Corvilo %.1f ms, minimal %.1f ms\n",
                median(cReady) / median(mReady), median(cQuit), median(mQuit));

    daemon.stop(SIGTERM, std::chrono::seconds(10));
    busDaemon.terminate();
    busDaemon.waitForFinished(10000);
    return 0;
}
