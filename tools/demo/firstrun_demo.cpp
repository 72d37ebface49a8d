// A new user's first run: nothing prepared but what an installed system has. The programs are
// installed into a temporary root (CORVILO_ROOT) as `cmake --install` lays them out, or, with
// --installed-from, copied there from a system where the package is installed; the home
// folder is new and empty; the simulated modem is plugged in through a umockdev test bed; the
// daemon runs as the demo runs it; one private bus is the session and the system bus; Xvfb with
// openbox is the desktop, with the accessibility bus on the session bus. Corvilo starts the
// configurator by itself. The driver (firstrun_driver.py) acts only through the windows.
//
// As root the run gets a PID namespace of its own, whose /proc is mounted as the root's /proc:
// the programs see only this run's processes, and whatever is left ends with the run. Otherwise
// the demo is the child subreaper of everything it starts and ends what is left by its pid.
#include "firstrun_demo.h"

#include "demo_environment.h"
#include "leftovers.h"

#include "corvilo/paths.h"

#include <testsupport/testbed.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace demo {
namespace {

constexpr char kPreload[] = "libumockdev-preload.so.0";
// A sanitizer build runs under the preload (its leak check is left to the unit tests).
constexpr char kAsanUnderPreload[] = "verify_asan_link_order=0:detect_leaks=0";
constexpr char kNamespaceMark[] = "CORVILO_DEMO_PID_NAMESPACE";

struct UsbPort {
    int interfaceNumber;
    const char* name;
};

// A simulated modem as it is plugged in.
struct Modem {
    const char* key;
    const char* scenario;
    const char* vendor;
    const char* product;
    const char* productName;
    const char* maker;
    std::vector<UsbPort> ports;
    const char* pin;  // the SIM asks for this PIN; empty: it asks for none
    // The journey: the stored messages the inbox shows, the message the user sends, and the GPS
    // position's beginnings (none: no GPS); whether the receiver has no fix at first.
    std::vector<const char*> smsIn;
    const char* smsOut;
    const char* latitude = nullptr;
    const char* longitude = nullptr;
    bool noFixFirst = false;
};

const std::vector<Modem>& modems()
{
    // The main application's models: the data port on interface 1, the message port on 3; the
    // TR620g also has its GPS control port at interface 5 and its NMEA port at 9.
    const std::vector<UsbPort> two{{1, "ttyUSB1"}, {3, "ttyUSB3"}};
    const std::vector<UsbPort> gps{{1, "ttyUSB1"}, {3, "ttyUSB3"}, {5, "ttyUSB4"}, {9, "ttyUSB5"}};
    const char* greek = "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1! \u03A4\u03BF \u03C4\u03C1\u03AD\u03BD\u03BF "
                        "\u03C6\u03B5\u03CD\u03B3\u03B5\u03B9 \u03B1\u03C0\u03CC \u03C4\u03B7\u03BD "
                        "\u03B1\u03C0\u03BF\u03B2\u03AC\u03B8\u03C1\u03B1 4 \u03C3\u03C4\u03B9\u03C2 8 "
                        "\u03BA\u03B1\u03B9 \u03BC\u03B9\u03C3\u03AE, \u03B8\u03B1 \u03C3\u03B5 "
                        "\u03C0\u03B5\u03C1\u03B9\u03BC\u03AD\u03BD\u03C9 \u03C3\u03C4\u03B7\u03BD "
                        "\u03B5\u03AF\u03C3\u03BF\u03B4\u03BF.";
    static const std::vector<Modem> all{
        {"halvik-tr620", "halvik-tr620.json", "0fce", "d0e1", "TR620", "Halvik", two, "0123", {"hellohello"},
         "Meet at the station at 8"},
        {"halvik-tr620g", "halvik-tr620g.json", "0fce", "d103", "TR620g", "Halvik", gps, "0123", {"hellohello"},
         "Meet at the station at 8", "N 50\u00B0 50\u2032", "E 04\u00B0 20\u2032"},
        {"halvik-tr615", "halvik-tr615.json", "0fce", "d0cf", "TR615", "Halvik", two, "0123", {"hellohello"},
         "Meet at the station at 8"},
        // A SIM of another country at home there, with a message in its language.
        {"halvik-tr620-french-sim", "halvik-tr620-french-sim.json", "0fce", "d0e1", "TR620", "Halvik", two, "2468",
         {"Rendez-vous \u00E0 la gare \u00E0 8 h"}, "Merci, \u00E0 demain \u00E0 la gare"},
        // A British SIM whose PIN lock is off: no PIN is asked for.
        {"halvik-tr615-no-pin-lock", "halvik-tr615-no-pin-lock.json", "0fce", "d0cf", "TR615", "Halvik", two, "",
         {"Your train leaves from platform 4"}, "On my way"},
        // A Cyrillic message, a long one in two parts; a long Greek message goes out in two parts.
        {"halvik-tr620-long-unicode-sms", "halvik-tr620-long-unicode-sms.json", "0fce", "d0e1", "TR620", "Halvik", two,
         "0123",
         {"\u041F\u0440\u0438\u0432\u0435\u0442! \u0412\u0441\u0442\u0440\u0435\u0447\u0430\u0435\u043C\u0441\u044F "
          "\u0443 \u0432\u043E\u043A\u0437\u0430\u043B\u0430 \u0432 8.",
          "The meeting moves to Thursday at ten in the small hall on the second floor. Please bring the printed plans, "
          "the list of open questions and your notes from last week, so that we can finish the review before lunch."},
         greek},
        // The receiver starts without a fix, then finds itself south and west of the zero lines.
        {"halvik-tr620g-cold-gps", "halvik-tr620g-cold-gps.json", "0fce", "d103", "TR620g", "Halvik", gps, "0123",
         {"hellohello"}, "Meet at the station at 8", "S 33\u00B0 26\u2032", "W 70\u00B0 39\u2032", true},
    };
    return all;
}

const Modem* modemNamed(const QString& key)
{
    for (const Modem& m : modems())
        if (key == QLatin1String(m.key))
            return &m;
    return nullptr;
}

QStringList pluggedModemPorts()
{
    QStringList found;
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& name : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System))
        found << dev.filePath(name);
    return found;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// As root: this process stays outside and waits; its child goes on as the first process of a new
// PID namespace, in a mount namespace of its own. Returns in the child; the parent exits with the
// child's status. Without root nothing happens (false).
bool enterPidNamespace()
{
    if (::geteuid() != 0 || qEnvironmentVariableIsSet(kNamespaceMark))
        return false;
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
        failure(QStringLiteral("no PID namespace of its own (%1): the run shares the machine's processes").arg(errnoText()));
        return false;
    }
    ::setenv(kNamespaceMark, "1", 1);
    const pid_t child = ::fork();
    if (child < 0) {
        failure(QStringLiteral("fork: %1").arg(errnoText()));
        std::exit(1);
    }
    if (child == 0) {
        // Mounts made here stay in this run.
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        return true;
    }
    // The parent passes interrupts on and ends with the run.
    static pid_t s_child = 0;
    s_child = child;
    struct sigaction sa {};
    sa.sa_handler = [](int sig) { ::kill(s_child, sig); };
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The /proc that shows this run's process numbers (its own in a PID namespace).
QString& procDir()
{
    static QString dir = QStringLiteral("/proc");
    return dir;
}

// Every process below this one that still runs (not one that has ended and waits to be
// collected), deepest first.
std::vector<pid_t> descendants()
{
    // The machine's /proc seen from a PID namespace of its own shows other processes under other
    // numbers: none of them is this run's (what the run left ends with the namespace).
    char self[32] = {};
    const QByteArray selfLink = QFile::encodeName(procDir() + QStringLiteral("/self"));
    if (::readlink(selfLink.constData(), self, sizeof self - 1) <= 0 || std::atoi(self) != ::getpid())
        return {};
    std::map<pid_t, std::vector<pid_t>> children;
    std::set<pid_t> ended;
    const QDir proc(procDir());
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(entry) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children[fields[1].toInt()].push_back(pid);
        if (fields.value(0) == "Z")
            ended.insert(pid);
    }
    std::vector<pid_t> out;
    std::function<void(pid_t)> walk = [&](pid_t parent) {
        for (pid_t c : children[parent]) {
            walk(c);
            if (!ended.count(c))
                out.push_back(c);
        }
    };
    walk(::getpid());
    return out;
}

// Ends whatever this run started and is still there (SIGTERM, then SIGKILL), by pid.
void endLeftovers()
{
    // What has ended by itself and came to this process is collected first.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<pid_t> left = descendants();
    if (left.empty())
        return;
    QStringList names;
    for (pid_t pid : left) {
        QFile comm(QStringLiteral("%1/%2/comm").arg(procDir()).arg(pid));
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString::number(pid));
    }
    detail(QStringLiteral("ending %1 process(es) left by the run: %2").arg(left.size()).arg(names.join(QStringLiteral(", "))));
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    waitFor([] { return descendants().empty(); }, 3000);
    for (pid_t pid : descendants())
        ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// After Quit: none of the user's programs of the installation runs any more, whatever name it
// gives itself (the daemon, a system service, stays), and no serial port is left locked.
bool nothingLeftAfterQuit(const QString& root, const QString& daemon)
{
    QStringList running;
    const bool gone = waitFor(
        [&] {
            running = installationProcesses(procDir(), descendants(), root, daemon);
            return running.isEmpty();
        },
        10000);
    if (!gone) {
        failure(QStringLiteral("after Quit still running: %1").arg(running.join(QStringLiteral(", "))));
        return false;
    }
    QStringList locks;
    for (const QString& dir : {root + QStringLiteral("/var/lock"), root + QStringLiteral("/run/lock")}) {
        for (const QString& name : QDir(dir).entryList({QStringLiteral("LCK..*")}, QDir::Files | QDir::System))
            locks << dir + u'/' + name;
    }
    locks.removeDuplicates();
    if (!locks.isEmpty()) {
        failure(QStringLiteral("after Quit serial ports are still locked: %1").arg(locks.join(QStringLiteral(", "))));
        return false;
    }
    detail(QStringLiteral("after Quit no program of the installation runs and no serial port is locked"));
    return true;
}

// A program of the run, started with the run's environment; ended with the run.
class Program {
public:
    explicit Program(QString name) : m_name(std::move(name)) {}
    ~Program() { stop(); }
    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env, const QString& log = {})
    {
        m_process.setProcessEnvironment(env);
        if (log.isEmpty()) {
            m_process.setStandardOutputFile(QProcess::nullDevice());
            m_process.setStandardErrorFile(QProcess::nullDevice());
        } else {
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.setStandardOutputFile(log);
        }
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(program, args);
        if (!m_process.waitForStarted(30000)) {
            failure(QStringLiteral("cannot start %1 (%2): %3").arg(m_name, program, m_process.errorString()));
            return false;
        }
        return true;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QProcess& process() { return m_process; }
    void stop()
    {
        if (!running())
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QString m_name;
    QProcess m_process;
};

// Where an installation's programs and libraries lie, as system paths ("/usr/bin").
struct Layout {
    QString bindir;
    QString sbindir;
    QString libexecdir;
    QString libdir;
    QString privateLibdir;
};

// The layout of this build's installation.
Layout buildLayout()
{
    const auto full = [](const char* dir) {
        const QString folder = QString::fromLatin1(dir);
        return folder.startsWith(u'/') ? folder : QStringLiteral(CORVILO_DEMO_PREFIX "/") + folder;
    };
    return {full(CORVILO_DEMO_BINDIR), full(CORVILO_DEMO_SBINDIR), QStringLiteral(CORVILO_DEMO_LIBEXECDIR),
            full(CORVILO_DEMO_LIBDIR), QStringLiteral(CORVILO_DEMO_PRIVATE_LIBDIR)};
}

// The programs laid out in the root as `cmake --install` lays them out.
bool installPrograms(const QString& root, bool verbose)
{
    step(QStringLiteral("Installing the programs into the root, as the package lays them out (cmake --install, "
                        "prefix %1)").arg(QStringLiteral(CORVILO_DEMO_PREFIX)));
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), root);
    env.remove(QStringLiteral("LD_PRELOAD"));
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CORVILO_DEMO_CMAKE), {QStringLiteral("--install"), QStringLiteral(CORVILO_DEMO_BUILD_DIR)});
    if (!waitFor([&] { return install.state() == QProcess::NotRunning; }, 300000)) {
        install.kill();
        install.waitForFinished();
        failure(QStringLiteral("cmake --install did not end"));
        return false;
    }
    const QByteArray output = install.readAll();
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
        failure(QStringLiteral("cmake --install failed:\n%1").arg(QString::fromLocal8Bit(output.right(3000))));
        return false;
    }
    if (verbose)
        std::printf("%s", output.constData());
    detail(QStringLiteral("%1 files").arg(output.count("-- Installing:") + output.count("-- Up-to-date:")));
    return true;
}

// Copies one entry of an installation to the same place below the root: a folder is made, a
// link made anew with its own target (a link to a folder also gets that folder: "/lib" of a
// merged /usr), a file copied with its permissions. Empty, or what failed.
QString copyEntry(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return errnoText();
    if (S_ISDIR(st.st_mode))
        return QDir().mkpath(to) ? QString() : QStringLiteral("cannot make the folder");
    const QString parent = QFileInfo(to).path();
    if (!QDir().mkpath(parent))
        return QStringLiteral("cannot make its folder");
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(source.constData(), target.data(), target.size());
        if (n < 0 || n >= target.size())
            return QStringLiteral("unreadable link");
        target.truncate(n);
        struct stat pointed {};
        if (::stat(source.constData(), &pointed) == 0 && S_ISDIR(pointed.st_mode)) {
            if (target.startsWith('/'))
                return QStringLiteral("a link to a folder outside: %1").arg(QFile::decodeName(target));
            if (!QDir(parent).mkpath(QFile::decodeName(target)))
                return QStringLiteral("cannot make the folder it names");
        }
        return ::symlink(target.constData(), QFile::encodeName(to).constData()) == 0 ? QString() : errnoText();
    }
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("neither a file, a folder nor a link");
    QFile file(from);
    return file.copy(to) ? QString() : file.errorString();
}

// The files of the package as dpkg installed them into `systemRoot` (its database's list), copied
// to the same paths below the root; the layout is where the package put its programs.
bool copyInstalledPackage(const QString& systemRoot, const QString& root, Layout* layout, bool verbose)
{
    constexpr char kPackage[] = "corvilo";
    step(QStringLiteral("Copying the programs into the root as the package %1 installed them into %2 "
                        "(dpkg-query -L)").arg(QLatin1String(kPackage), systemRoot));
    QProcess query;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    query.setProcessEnvironment(env);
    query.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("--admindir=") + systemRoot + QStringLiteral("/var/lib/dpkg"), QStringLiteral("-L"),
                 QLatin1String(kPackage)});
    if (!query.waitForFinished(60000) || query.exitStatus() != QProcess::NormalExit) {
        failure(QStringLiteral("dpkg-query: %1").arg(query.errorString()));
        return false;
    }
    if (query.exitCode() != 0) {
        failure(QStringLiteral("the package %1 is not installed in %2: %3")
                    .arg(QLatin1String(kPackage), systemRoot,
                         QString::fromLocal8Bit(query.readAllStandardError().split('\n').value(0)).trimmed()));
        return false;
    }
    // Which folder holds which of the programs and libraries the run needs.
    std::map<QString, QString> folderOf;
    int files = 0;
    for (const QByteArray& raw : query.readAllStandardOutput().split('\n')) {
        const QString path = QFile::decodeName(raw);
        // Other lines tell of diversions.
        if (!path.startsWith(u'/') || path == QLatin1String("/."))
            continue;
        const QString error = copyEntry(systemRoot + path, root + path);
        if (!error.isEmpty()) {
            failure(QStringLiteral("cannot copy %1 into the root: %2").arg(systemRoot + path, error));
            return false;
        }
        const QFileInfo info(path);
        if (!QFileInfo(root + path).isDir()) {
            ++files;
            folderOf[info.fileName()] = info.path();
            if (info.fileName().startsWith(QLatin1String("libQXNetWorker.so")))
                folderOf[QStringLiteral("libQXNetWorker.so")] = info.path();
        }
        if (verbose)
            detail(path);
    }
    const auto folder = [&](const QString& name) { return folderOf.count(name) ? folderOf[name] : QString(); };
    layout->bindir = folder(QStringLiteral("Corvilo"));
    layout->sbindir = folder(QStringLiteral("qxnetmgrd"));
    layout->libexecdir = folder(QStringLiteral("CVL Configurator"));
    layout->privateLibdir = folder(QStringLiteral("libQXNetWorker.so"));
    layout->libdir = QFileInfo(layout->privateLibdir).path();
    if (layout->bindir.isEmpty() || layout->sbindir.isEmpty() || layout->libexecdir.isEmpty()
        || layout->privateLibdir.isEmpty()) {
        failure(QStringLiteral("the package %1 lacks Corvilo, qxnetmgrd, CVL Configurator or its libraries")
                    .arg(QLatin1String(kPackage)));
        return false;
    }
    detail(QStringLiteral("%1 files: programs in %2 and %3, helpers in %4, private libraries in %5")
               .arg(files)
               .arg(layout->bindir, layout->sbindir, layout->libexecdir, layout->privateLibdir));
    detail(QStringLiteral("the run starts the installed daemon itself; the system's own service is left alone"));
    return true;
}

// The loader path of the installed system below the root: the product's private library folder
// (the programs' RUNPATH names it on an installed system) and the layout's library folder (what
// ldconfig gives it). Libraries this build's installation lacks are reported and taken from the
// build tree; a package that lacks some fails the run (empty).
QString loaderPath(const QString& root, const Layout& layout, const QStringList& programs, bool fromBuild)
{
    QStringList path{root + layout.privateLibdir, root + layout.libdir};
    QSet<QString> missing;
    for (const QString& program : programs) {
        QProcess ldd;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), path.join(u':'));
        env.remove(QStringLiteral("LD_PRELOAD"));
        ldd.setProcessEnvironment(env);
        ldd.start(QStringLiteral("ldd"), {program});
        ldd.waitForFinished(30000);
        for (const QByteArray& line : ldd.readAllStandardOutput().split('\n'))
            if (line.contains("not found"))
                missing.insert(QString::fromLatin1(line.trimmed().split(' ').value(0)));
    }
    if (missing.isEmpty())
        return path.join(u':');
    QStringList names = missing.values();
    names.sort();
    if (!fromBuild) {
        failure(QStringLiteral("the installed programs lack %1 shared libraries: %2").arg(names.size()).arg(names.join(QStringLiteral(", "))));
        return {};
    }
    step(QStringLiteral("NOTE: the installation lacks %1 shared libraries (%2); the run takes them from the build tree")
             .arg(names.size())
             .arg(names.join(QStringLiteral(", "))));
    QDirIterator it(QStringLiteral(CORVILO_DEMO_BUILD_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (missing.contains(it.fileName()) && !path.contains(it.fileInfo().path()))
            path << it.fileInfo().path();
    }
    return path.join(u':');
}

// Xvfb on a display it chooses itself (-displayfd), then openbox on it.
class Desktop {
public:
    ~Desktop() { stop(); }
    bool start(const QString& root, const QProcessEnvironment& base)
    {
        QString why;
        if (!m_x.start("1280x1024", &why)) {
            failure(why);
            return false;
        }
        m_display = m_x.display();
        detail(QStringLiteral("Xvfb on %1, 1280x1024").arg(m_display));
        const QString ready = root + QStringLiteral("/openbox-ready");
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("DISPLAY"), m_display);
        if (!m_wm.start(QStringLiteral("openbox"),
                        {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + ready}, env))
            return false;
        if (!waitFor([&] { return QFileInfo::exists(ready) || !m_wm.running(); }, 30000) || !m_wm.running()) {
            failure(QStringLiteral("openbox did not start (package openbox)"));
            return false;
        }
        detail(QStringLiteral("openbox manages the windows"));
        return true;
    }
    void stop()
    {
        m_wm.stop();
        m_x.stop();
    }
    QString display() const { return m_display; }

private:
    XServer m_x;
    QString m_display;
    Program m_wm{QStringLiteral("openbox")};
};

// A stand-in for pkexec: runs the command as this user (everything lies in the temporary root).
bool makeLauncher(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\nexec \"$@\"\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

int exitOf(QProcess& p)
{
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

QString firstRunModems()
{
    QStringList keys;
    for (const Modem& m : modems())
        keys << QLatin1String(m.key);
    return keys.join(QStringLiteral(", "));
}

int runFirstRunDemo(char** argv, const FirstRunOptions& options)
{
    const Modem* modem = modemNamed(options.modem);
    if (!modem) {
        failure(QStringLiteral("no modem %1 (known: %2)").arg(options.modem, firstRunModems()));
        return 2;
    }
    const QStringList ports = pluggedModemPorts();
    if (!ports.isEmpty() && !options.simulator) {
        step(QStringLiteral("A modem seems to be plugged in (%1). The demo leaves it alone.").arg(ports.join(QStringLiteral(", "))));
        detail(QStringLiteral("Start Corvilo from the menu of your desktop, or run the demo on the simulator anyway: "
                              "bash scripts/demo.sh --simulator"));
        return 0;
    }
    // The test bed is made under the umockdev preload: the demo runs itself again with it.
    if (!qgetenv("LD_PRELOAD").contains(kPreload)) {
        const QByteArray preload = qgetenv("LD_PRELOAD");
        ::setenv("LD_PRELOAD", (preload.isEmpty() ? QByteArray(kPreload) : preload + ' ' + kPreload).constData(), 1);
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (asan.isEmpty() ? QByteArray(kAsanUnderPreload) : asan + ':' + kAsanUnderPreload).constData(), 1);
        ::execv("/proc/self/exe", argv);
        failure(QStringLiteral("cannot run itself again under the umockdev preload: %1").arg(errnoText()));
        return 1;
    }
    ::unsetenv("LD_PRELOAD");
    const bool ownPids = enterPidNamespace();
    if (!ownPids)
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int argc = 1;
    QCoreApplication app(argc, argv);
    installInterruptHandlers();

    const QString outDir = options.outDir;
    QDir().mkpath(outDir);
    for (const QString& old : QDir(outDir).entryList({QStringLiteral("*.png"), QStringLiteral("*.log"),
                                                       QStringLiteral("*.txt")}))
        QFile::remove(outDir + u'/' + old);
    const QString logPath = outDir + QStringLiteral("/corvilo.log");
    const QString transcriptPath = outDir + QStringLiteral("/modemsim.log");
    const bool wrongPin = !options.wrongPin.isEmpty();
    step(QStringLiteral("A new user's first run with the %1%2").arg(QLatin1String(modem->productName),
                                                                       wrongPin ? QStringLiteral(" and a mistyped PIN") : QString()));
    if (ownPids)
        detail(QStringLiteral("in a PID namespace of its own: the run sees only its own processes"));

    EnvironmentOptions envOptions;
    envOptions.scenarioFile = QStringLiteral(CORVILO_DEMO_SCENARIOS "/") + QLatin1String(modem->scenario);
    envOptions.busAsSessionBus = true;
    envOptions.verbose = options.verbose;
    int rc = 1;
    {
        SimulatedEnvironment env(envOptions);
        Desktop desktop;
        Program accessibility(QStringLiteral("the accessibility bus"));
        std::unique_ptr<testsupport::Testbed> bed;
        QProcess corvilo;
        QString procMount;
        do {
            if (!env.makeRoot())
                break;
            const QString root = env.root();
            const bool fromBuild = options.installedFrom.isEmpty();
            Layout layout = buildLayout();
            if (fromBuild ? !installPrograms(root, options.verbose)
                          : !copyInstalledPackage(options.installedFrom, root, &layout, options.verbose))
                break;
            const QString corviloProgram = root + layout.bindir + QStringLiteral("/Corvilo");
            envOptions.daemonProgram = root + layout.sbindir + QStringLiteral("/qxnetmgrd");
            const QStringList programs{corviloProgram, envOptions.daemonProgram,
                                       root + layout.libexecdir + QStringLiteral("/CVL Configurator"),
                                       root + layout.libexecdir + QStringLiteral("/QXConfigProxyTool")};
            const auto lacking = std::find_if(programs.begin(), programs.end(),
                                              [](const QString& p) { return !QFileInfo(p).isExecutable(); });
            if (lacking != programs.end()) {
                failure(QStringLiteral("the installation has no %1").arg(*lacking));
                break;
            }
            env.setDaemonProgram(envOptions.daemonProgram);
            const QString libraries = loaderPath(root, layout, programs, fromBuild);
            if (libraries.isEmpty())
                break;
            qputenv("LD_LIBRARY_PATH", libraries.toLocal8Bit());  // the daemon's too
            // The programs look for processes under the root's /proc.
            QDir().mkpath(root + QStringLiteral("/proc"));
            if (ownPids && ::mount("proc", QFile::encodeName(root + QStringLiteral("/proc")).constData(), "proc",
                                   MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0) {
                procMount = root + QStringLiteral("/proc");
                procDir() = procMount;
            } else {
                QDir().rmdir(root + QStringLiteral("/proc"));
                QFile::link(QStringLiteral("/proc"), root + QStringLiteral("/proc"));
            }
            // A new, empty home folder; the system paths of the root see the same folder.
            const QString home = root + QStringLiteral("/home/user");
            const QString runtime = root + QStringLiteral("/run/user");
            QDir().mkpath(home);
            QDir().mkpath(QFileInfo(root + home).path());
            QFile::link(home, root + home);
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QString launcher = root + QStringLiteral("/launcher");
            if (!makeLauncher(launcher))
                break;
            detail(QStringLiteral("home folder %1 (empty), no connection profile").arg(home));

            QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"CORVILO_SHARE_DIR", "CORVILO_PLUGIN_DIR", "CORVILO_CONFIGURATOR", "CORVILO_CONFIG_PROXY_TOOL",
                                     "CVL_SERIAL_PORTS", "CVL_MESSAGE_LOG", "CVL_TIME_SCALE", "CVL_ID", "XDG_DATA_HOME",
                                     "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM", "LD_PRELOAD", "UMOCKDEV_DIR",
                                     "SESSION_MANAGER", "DISPLAY", "WAYLAND_DISPLAY", kNamespaceMark})
                base.remove(QLatin1String(name));
            base.insert(QStringLiteral("CORVILO_ROOT"), root);
            base.insert(QStringLiteral("HOME"), home);
            base.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            base.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

            step(QStringLiteral("Starting the desktop: Xvfb with the window manager openbox"));
            if (!desktop.start(root, base))
                break;
            base.insert(QStringLiteral("DISPLAY"), desktop.display());
            if (!env.startModem() || !env.startBus()) {
                failure(env.error());
                break;
            }
            base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), env.busAddress());
            base.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), env.busAddress());

            step(QStringLiteral("Starting the accessibility bus on the session bus (at-spi-bus-launcher)"));
            if (!accessibility.start(QStringLiteral(CORVILO_DEMO_ATSPI_LAUNCHER), {QStringLiteral("--launch-immediately")}, base))
                break;
            QDBusConnection bus = QDBusConnection::connectToBus(env.busAddress(), QStringLiteral("demo-a11y"));
            const bool a11y = waitFor(
                [&] {
                    return !accessibility.running()
                        || bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
                },
                30000);
            QDBusConnection::disconnectFromBus(QStringLiteral("demo-a11y"));
            if (!a11y || !accessibility.running()) {
                failure(QStringLiteral("the accessibility bus did not come up (package at-spi2-core)"));
                break;
            }
            if (!env.startDaemon()) {
                failure(env.error());
                break;
            }

            step(QStringLiteral("Plugging the %1 in (umockdev test bed)").arg(QLatin1String(modem->productName)));
            bed = std::make_unique<testsupport::Testbed>();
            const QString usb = bed->addUsb(QStringLiteral("1-2"), modem->vendor, modem->product, modem->productName, modem->maker);
            for (const UsbPort& port : modem->ports) {
                bed->addTty(usb, port.interfaceNumber, QLatin1String(port.name));
                detail(QStringLiteral("%1 on interface %2").arg(QLatin1String(port.name)).arg(port.interfaceNumber));
            }

            step(QStringLiteral("Starting Corvilo as installed (%1); its log: %2").arg(corviloProgram, logPath));
            QProcessEnvironment e = base;
            e.insert(QStringLiteral("LD_PRELOAD"), QLatin1String(kPreload));
            e.insert(QStringLiteral("UMOCKDEV_DIR"), bed->root());
            e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
            e.insert(QStringLiteral("CORVILO_PRIVILEGED_LAUNCHER"), launcher);
            corvilo.setProcessEnvironment(e);
            corvilo.setProcessChannelMode(QProcess::MergedChannels);
            corvilo.setStandardOutputFile(logPath);
            corvilo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            corvilo.start(corviloProgram, {});
            if (!corvilo.waitForStarted(30000)) {
                failure(QStringLiteral("cannot start %1: %2").arg(corviloProgram, corvilo.errorString()));
                break;
            }

            step(QStringLiteral("The user's part, through the windows (%1)").arg(QFileInfo(QStringLiteral(CORVILO_DEMO_DRIVER)).fileName()));
            QProcess driver;
            QProcessEnvironment de = base;
            de.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
            driver.setProcessEnvironment(de);
            driver.setProcessChannelMode(QProcess::ForwardedChannels);
            de.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(CORVILO_DEMO_PYTHON));
            de.insert(QStringLiteral("CORVILO_TEST_OUT"), outDir);
            de.insert(QStringLiteral("CORVILO_TEST_TRANSCRIPT"), root + QStringLiteral("/modemsim.log"));
            driver.setProcessEnvironment(de);
            QStringList args{QStringLiteral(CORVILO_DEMO_DRIVER), QStringLiteral("--out"), outDir,
                             QStringLiteral("--pin"), QLatin1String(modem->pin),
                             QStringLiteral("--device"), QLatin1String(modem->productName)};
            if (wrongPin)
                args << QStringLiteral("--wrong-pin") << options.wrongPin;
            if (options.connectDuringSetup)
                args << QStringLiteral("--connect-during-setup");
            if (options.customSettingsClosed)
                args << QStringLiteral("--custom-settings-closed");
            if (options.journey) {
                args << QStringLiteral("--journey");
                for (const char* text : modem->smsIn)
                    args << QStringLiteral("--sms-in") << QString::fromUtf8(text);
                args << QStringLiteral("--sms-out") << QString::fromUtf8(modem->smsOut);
                if (modem->latitude)
                    args << QStringLiteral("--latitude") << QString::fromUtf8(modem->latitude)
                         << QStringLiteral("--longitude") << QString::fromUtf8(modem->longitude);
                if (modem->noFixFirst)
                    args << QStringLiteral("--no-fix-first");
            }
            driver.start(QStringLiteral("/usr/bin/python3"), args);
            if (!driver.waitForStarted(30000)) {
                failure(QStringLiteral("cannot start /usr/bin/python3: %1").arg(driver.errorString()));
                break;
            }
            const bool driverEnded = waitFor([&] { return driver.state() == QProcess::NotRunning; }, 900000);
            if (!driverEnded) {
                driver.kill();
                driver.waitForFinished(5000);
                failure(interrupted() ? QStringLiteral("interrupted") : QStringLiteral("the driver did not end"));
                break;
            }
            if (exitOf(driver) != 0) {
                failure(QStringLiteral("the user's part did not complete (see above; Corvilo's log: %1)").arg(logPath));
                break;
            }

            if (wrongPin) {
                step(QStringLiteral("Corvilo after the configurator's end: no profile, so it ends by itself"));
                if (!waitFor([&] { return corvilo.state() == QProcess::NotRunning; }, 60000)) {
                    failure(QStringLiteral("Corvilo did not end after the configurator's end without a profile"));
                    break;
                }
                if (exitOf(corvilo) != 0) {
                    failure(QStringLiteral("Corvilo ended with %1").arg(exitOf(corvilo)));
                    break;
                }
                if (QFileInfo::exists(corvilo::paths::userRepositoryFile())
                    && !linesWith(corvilo::paths::userRepositoryFile(), {QStringLiteral("_tty")}).isEmpty()) {
                    failure(QStringLiteral("a profile was stored after the wrong PIN"));
                    break;
                }
                detail(QStringLiteral("Corvilo ended with 0; no profile was stored"));
            } else {
                if (!waitFor([&] { return corvilo.state() == QProcess::NotRunning; }, 60000)) {
                    failure(QStringLiteral("Corvilo did not end after Quit"));
                    break;
                }
                if (exitOf(corvilo) != 0) {
                    failure(QStringLiteral("Corvilo ended with %1").arg(exitOf(corvilo)));
                    break;
                }
                detail(QStringLiteral("Corvilo ended with 0"));
            }
            if (!nothingLeftAfterQuit(root, envOptions.daemonProgram))
                break;

            step(QStringLiteral("What the modem received (the simulator's transcript %1)").arg(transcriptPath));
            QFile::remove(transcriptPath);
            QFile::copy(root + QStringLiteral("/modemsim.log"), transcriptPath);
            struct Check {
                QStringList words;
                QString what;
                bool wanted;
            };
            std::vector<Check> checks;
            if (wrongPin) {
                checks.push_back({{QStringLiteral("R AT+CPIN=\"") + options.wrongPin}, QStringLiteral("the mistyped PIN"), true});
                checks.push_back({{QStringLiteral("R ATD")}, QStringLiteral("no dial command"), false});
            } else {
                if (*modem->pin)
                    checks.push_back({{QStringLiteral("R AT+CPIN=\"") + QLatin1String(modem->pin)}, QStringLiteral("the PIN"), true});
                checks.push_back({{QStringLiteral("R AT+CGDCONT=")}, QStringLiteral("the data context"), true});
                checks.push_back({{QStringLiteral("R ATD")}, QStringLiteral("the dial command"), true});
                if (options.customSettingsClosed) {
                    // The custom settings were closed unsaved: the plan of the SIM's home network
                    // (26202 on the simulated modems' SIMs) is dialled, not the sheet's placeholder.
                    checks.push_back({{QStringLiteral("R AT+CGDCONT="), QStringLiteral("\"web.vodafone.de\"")},
                                      QStringLiteral("the plan's access point"), true});
                    checks.push_back({{QStringLiteral("R AT+CGDCONT="), QStringLiteral("my.APN.com")},
                                      QStringLiteral("the placeholder access point"), false});
                }
            }
            bool allThere = true;
            for (const Check& check : checks) {
                const QStringList found = linesWith(transcriptPath, check.words);
                if (found.isEmpty() == check.wanted) {
                    failure(check.wanted ? QStringLiteral("the modem never received %1").arg(check.what)
                                         : QStringLiteral("the modem received what it should not: %1").arg(found.first()));
                    allThere = false;
                } else {
                    detail(QStringLiteral("%1: %2").arg(check.what, check.wanted ? found.last() : QStringLiteral("none")));
                }
            }
            if (!allThere)
                break;
            rc = 0;
        } while (false);

        if (interrupted())
            rc = 1;
        if (rc != 0 && !env.root().isEmpty()) {
            QFile::remove(transcriptPath);
            QFile::copy(env.root() + QStringLiteral("/modemsim.log"), transcriptPath);
        }
        step(QStringLiteral("Shutting the run down"));
        if (corvilo.state() != QProcess::NotRunning) {
            corvilo.terminate();
            if (!corvilo.waitForFinished(30000)) {
                corvilo.kill();
                corvilo.waitForFinished(5000);
            }
        }
        if (rc != 0) {
            const QString tail = env.daemonTail();
            if (!tail.isEmpty())
                std::fprintf(stderr, "daemon output (last lines):\n%s\n", qPrintable(tail));
        }
        if (!env.shutDown())
            rc = 1;
        accessibility.stop();
        desktop.stop();
        endLeftovers();
        if (!procMount.isEmpty()) {
            procDir() = QStringLiteral("/proc");
            ::umount2(QFile::encodeName(procMount).constData(), MNT_DETACH);
        }
        bed.reset();
    }
    step(QStringLiteral("Corvilo's log: %1").arg(logPath));
    if (rc == 0)
        step(QStringLiteral("Done: the first run %1; pictures in %2")
                 .arg(wrongPin ? QStringLiteral("with a mistyped PIN ended cleanly") : QStringLiteral("connected and disconnected"), outDir));
    else
        failure(QStringLiteral("the demo did not complete (see the messages above)"));
    return rc;
}

}  // namespace demo
