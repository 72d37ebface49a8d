// The service build of the daemon, run as root in a temporary root with a stand-in pppd, against
// local users: nobody, and two accounts the test creates (a connection's owner and the user of
// the active local session). Each case is something an unprivileged user could do to root before.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <testsupport/daemon_client.h>
#include <testsupport/daemon_under_test.h>
#include <testsupport/other_user.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testsupport::client;
using namespace std::chrono_literals;

namespace {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

constexpr uid_t kNobody = 65534;
constexpr const char* kDevice = "ttyQX0";
// The one text of a refused script, whatever the reason that cannot be told.
constexpr const char* kScriptRefusal = "Connect script refused: the script is missing or is not a readable regular file";

// The account tools, tried again while another process holds the password files' lock.
bool accountTool(const QString& tool, const QStringList& args)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool, args);
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        if (!p.readAll().contains("lock"))
            return false;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

void removeAccount(const std::string& name)
{
    if (::getpwnam(name.c_str()))
        accountTool(QStringLiteral("userdel"), {QString::fromStdString(name)});
}

std::optional<Account> makeAccount(const std::string& prefix)
{
    const std::string name = prefix + std::to_string(::getpid() % 100000);
    removeAccount(name);
    if (!accountTool(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                                                 QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                                                 QString::fromStdString(name)}))
        return std::nullopt;
    const passwd* pw = ::getpwnam(name.c_str());
    if (!pw)
        return std::nullopt;
    return Account{name, pw->pw_uid, pw->pw_gid};
}

std::string readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A process is gone when it does not exist or is a zombie nobody has collected yet.
bool processGone(pid_t pid)
{
    const std::string stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.empty())
        return true;
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

template <typename F>
bool waitUntil(F done, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class LocalUser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        owner = makeAccount("qxown");
        console = makeAccount("qxcon");
    }
    static void TearDownTestSuite()
    {
        for (const auto* a : {&owner, &console}) {
            if (*a)
                removeAccount((*a)->name);
        }
    }

    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "the daemon runs as root against other users";
        ASSERT_TRUE(owner && console) << "useradd failed";
        ASSERT_TRUE(daemon.valid());
        // The other users reach the socket (the daemon's root is open to all); the shared folder
        // is what the daemon starter makes.
        root = QString::fromStdString(daemon.root());
        for (const char* d : {"/var/lib/corvilo", "/usr/sbin", "/dev", "/var/run", "/run/corvilo/ppp", "/run/lock", "/etc/ppp"})
            ASSERT_TRUE(QDir().mkpath(root + d));
        ASSERT_EQ(::chmod(QFile::encodeName(root + "/var/lib/corvilo").constData(), 01777), 0);
        // The system's lock folder, and pppd's options as Debian ships them: pppd locks the line.
        ASSERT_EQ(::chmod(QFile::encodeName(root + "/run/lock").constData(), 01777), 0);
        {
            QFile options(root + "/etc/ppp/options");
            ASSERT_TRUE(options.open(QIODevice::WriteOnly));
            options.write("# /etc/ppp/options\nasyncmap 0\nauth\ncrtscts\nlock\nhide-password\nmodem\n"
                          "lcp-echo-interval 30\nlcp-echo-failure 4\nnoipx\n");
        }
        // pppd: records its arguments and runs until it is ended (pppd_standin.cpp).
        const QString pppd = root + "/usr/sbin/pppd";
        ASSERT_TRUE(QFile::copy(QStringLiteral(PPPD_STANDIN_PATH), pppd));
        ASSERT_TRUE(QFile::setPermissions(pppd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The modem: a pseudo-terminal under the root's /dev, owned by root as a modem port is.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        pts = ::ptsname(master);
        ASSERT_EQ(::chown(pts.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(pts.c_str(), 0600), 0);
        ASSERT_TRUE(QFile::link(QString::fromStdString(pts), root + "/dev/" + kDevice));
        socketPath = daemon.socketPath();
    }

    void TearDown() override
    {
        daemon.stopWithStatus(SIGKILL);
        for (pid_t p : strays)
            ::kill(p, SIGKILL);
        if (master >= 0)
            ::close(master);
    }

    // The daemon with pppd as its PPP backend; each start adds to one output file.
    static testsupport::DaemonUnderTest::Options options()
    {
        return {.env = {{"CORVILO_PPP_BACKEND", "pppd"}, {"CORVILO_RESOLVER", "recorded"}}, .appendOutput = true};
    }

    // Starts the daemon; the user of the active session is the given account (none: nobody).
    void startDaemon(const std::string& consoleUser = {})
    {
        auto o = options();
        o.env.emplace_back("CORVILO_CONSOLE_USER", consoleUser);
        ASSERT_TRUE(daemon.start(o)) << daemon.output();
    }

    // Runs the daemon until it ends by itself (at most 20 s); its wait status.
    int runDaemonToExit()
    {
        if (!daemon.spawn(options()))
            return -1;
        if (const auto status = daemon.waitForExit())
            return *status;
        daemon.stopWithStatus(SIGKILL);
        return -1;
    }

    // Ends the daemon with a signal; its exit status.
    int stopDaemon(int signo) { return daemon.stopWithStatus(signo, 30s).value_or(-1); }

    // Runs f in a forked process as the account; f's result (-2 when the identity was not taken).
    static int as(uid_t uid, gid_t gid, const std::function<int()>& f) { return testsupport::asUser(uid, gid, f); }
    static int as(const Account& a, const std::function<int()>& f) { return as(a.uid, a.gid, f); }
    static int asNobody(const std::function<int()>& f) { return as(kNobody, kNobody, f); }

    // The status of one request, or -1 without an answer.
    int ask(const Bytes& req, int timeoutMs = 10000) const
    {
        auto r = roundTrip(socketPath, req, timeoutMs);
        return r ? static_cast<int>(r->status) : -1;
    }
    std::function<int()> asking(const Bytes& req) const
    {
        return [this, req] { return ask(req); };
    }

    static Bytes start(const std::string& device, std::vector<Bytes> extra = {})
    {
        extra.insert(extra.begin(), strParam(2, device));
        return request(1, 1, 0, extra);
    }

    std::string logText() const { return readText(root + "/var/log/qxnetmgr.log"); }
    size_t countInLog(const std::string& text) const
    {
        const std::string log = logText();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    QString pidFile() const { return root + "/run/corvilo/ppp/tty-" + kDevice + ".pid"; }
    pid_t pppdPid() const { return static_cast<pid_t>(std::atoi(readText(pidFile()).c_str())); }

    static inline std::optional<Account> owner, console;
    testsupport::DaemonUnderTest daemon;
    QString root;
    std::string socketPath;
    std::string pts;
    int master = -1;
    std::vector<pid_t> strays;
};

}  // namespace

// nobody made the preferences folder in the shared folder, as older installations had it, with a
// file of their own and every name it could have been moved aside to: the daemon keeps its
// preferences in root's folder and never reads or writes theirs.
TEST_F(LocalUser, AUsersFolderInTheSharedFolderIsNeverAdopted)
{
    const std::string older = (root + "/var/lib/corvilo/sysconfig").toStdString();
    const std::string theirs = older + "/preferences.plist";
    const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>NetworkServices</key><dict><key>THEIRS</key><dict/></dict></dict></plist>\n";
    std::vector<std::string> names{older};
    for (int n = 1; n < 1000; ++n)
        names.push_back(older + ".refused-" + std::to_string(n));
    ASSERT_EQ(asNobody([&] {
                  for (const std::string& name : names) {
                      if (::mkdir(name.c_str(), 0777) != 0)
                          return 1;
                  }
                  const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                  const bool ok = fd >= 0 && ::write(fd, plist.constData(), plist.size()) == plist.size();
                  return ok && ::close(fd) == 0 && ::chmod(older.c_str(), 0777) == 0 ? 0 : 2;
              }),
              0);
    const QString stale = root + "/run/corvilo/ppp/0A1B-OLD.options";
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("password \"old\"\n");
    }
    startDaemon();
    // A start request reads and writes the preferences.
    EXPECT_EQ(ask(start(kDevice), 20000), 0) << logText();
    const QString mine = root + "/var/lib/qxnetmgr/sysconfig/preferences.plist";
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(mine).constData(), &st), 0) << logText();
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readText(mine).find("THEIRS"), std::string::npos);
    EXPECT_EQ(readText(QString::fromStdString(theirs)), plist.toStdString()) << "their file is left as it was";
    ASSERT_EQ(::lstat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(countInLog("The older folder " + older + " is left (it belongs to user 65534)"), 1u) << logText();
    EXPECT_FALSE(QFileInfo::exists(stale));
}

// What root's state folders may not be: the daemon ends with the reason rather than use them.
TEST_F(LocalUser, TheDaemonRefusesStateThatIsNotRoots)
{
    const QString lib = root + "/var/lib";
    const QString data = lib + "/qxnetmgr";
    const QString sysconfig = data + "/sysconfig";
    const QString prefs = sysconfig + "/preferences.plist";
    const auto native = [](const QString& path) { return QFile::encodeName(path).toStdString(); };
    const std::string dataPath = native(data), sysconfigPath = native(sysconfig), prefsPath = native(prefs);
    // nobody makes `made` while its parent is open to all, as before the package closed it.
    const auto madeByNobody = [&](const QString& parent, const std::function<int()>& made) {
        const QByteArray p = QFile::encodeName(parent);
        if (::chmod(p.constData(), 01777) != 0)
            return false;
        const int result = asNobody(made);
        return ::chmod(p.constData(), 0755) == 0 && result == 0;
    };
    struct Case {
        const char* name;
        std::function<bool()> prepare;
        QString reason;
    } cases[] = {
        {"the statistics folder open to all",
         [&] { return QDir().mkpath(data) && ::chmod(dataPath.c_str(), 01777) == 0; },
         "the folder " + data + " cannot be used (others may write to it)"},
        {"the statistics folder of another user",
         [&] { return madeByNobody(lib, [&] { return ::mkdir(dataPath.c_str(), 0755); }); },
         "the folder " + data + " cannot be used (it belongs to user 65534)"},
        {"the statistics folder a link to a folder of root",
         [&] { return QDir().mkpath(root + "/elsewhere") && QFile::link(root + "/elsewhere", data); },
         "the folder " + data + " cannot be used (it is a symbolic link)"},
        {"the preferences folder of another user",
         [&] {
             return QDir().mkpath(data) && madeByNobody(data, [&] { return ::mkdir(sysconfigPath.c_str(), 0755); });
         },
         "the folder " + sysconfig + " cannot be used (it belongs to user 65534)"},
        // The folder made by a user, then given to root as tmpfiles does, with the user's file kept.
        {"another user's preferences file in root's folder",
         [&] {
             return QDir().mkpath(data) && madeByNobody(data, [&] {
                        if (::mkdir(sysconfigPath.c_str(), 0777) != 0)
                            return 1;
                        const int fd = ::open(prefsPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                        return fd >= 0 && ::close(fd) == 0 ? 0 : 2;
                    }) && ::chown(sysconfigPath.c_str(), 0, 0) == 0 && ::chmod(sysconfigPath.c_str(), 0755) == 0;
         },
         "the preferences file " + prefs + " cannot be used (it belongs to user 65534)"},
        {"the preferences file a link",
         [&] { return QDir().mkpath(sysconfig) && QFile::link(root + "/elsewhere.plist", prefs); },
         "the preferences file " + prefs + " cannot be used (it is a symbolic link)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QFileInfo(data).isSymLink())
            QFile::remove(data);
        else
            QDir(data).removeRecursively();
        QFile::remove(QString::fromStdString(daemon.outputPath()));
        ASSERT_TRUE(c.prepare());
        const int status = runDaemonToExit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        const std::string output = daemon.output();
        EXPECT_NE(output.find("refusing to run: " + c.reason.toStdString()), std::string::npos) << output;
        EXPECT_NE(logText().find("Refusing to run: " + c.reason.toStdString()), std::string::npos) << logText();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(socketPath))) << "no request was taken";
    }
}

// Root's data from an older installation moves to root's folders at the first start; what is not
// root's own stays where it was.
TEST_F(LocalUser, OlderRootDataMovesToTheNewFolders)
{
    const QString older = root + "/var/lib/corvilo";
    ASSERT_TRUE(QDir().mkpath(older + "/qxnetmgr"));
    ASSERT_TRUE(QDir().mkpath(older + "/sysconfig"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() &&
               f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    const QByteArray plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CurrentSet</key><string>/Sets/0</string>"
        "<key>NetworkServices</key><dict><key>ROOTS</key><dict><key>UserDefinedName</key><string>x</string></dict></dict>"
        "<key>Sets</key><dict><key>0</key><dict><key>Network</key><dict><key>Global</key><dict><key>IPv4</key><dict>"
        "<key>ServiceOrder</key><array/></dict></dict><key>Service</key><dict/></dict>"
        "<key>UserDefinedName</key><string>Automatic</string></dict></dict></dict></plist>\n";
    ASSERT_TRUE(write(older + "/sysconfig/preferences.plist", plist));
    ASSERT_TRUE(write(older + "/qxnetmgr/ann_1000.qxnetdb", "a store"));
    ASSERT_TRUE(write(older + "/qxnetmgr/bob_1001.qxnetdb", "a user's own"));
    ASSERT_EQ(::chown(QFile::encodeName(older + "/qxnetmgr/bob_1001.qxnetdb").constData(), kNobody, kNobody), 0);
    ASSERT_TRUE(QFile::link(older + "/sysconfig/preferences.plist", older + "/qxnetmgr/link.qxnetdb"));
    startDaemon();
    const QString data = root + "/var/lib/qxnetmgr";
    EXPECT_EQ(readText(data + "/ann_1000.qxnetdb"), "a store");
    EXPECT_EQ(readText(data + "/sysconfig/preferences.plist"), plist.toStdString());
    EXPECT_FALSE(QFileInfo::exists(older + "/sysconfig")) << "an emptied older folder goes";
    EXPECT_FALSE(QFileInfo::exists(older + "/qxnetmgr/ann_1000.qxnetdb"));
    for (const char* left : {"bob_1001.qxnetdb", "link.qxnetdb"}) {
        EXPECT_FALSE(QFileInfo::exists(data + "/" + left) || QFileInfo(data + "/" + left).isSymLink()) << left;
        EXPECT_TRUE(QFileInfo(older + "/qxnetmgr/" + left).isFile() || QFileInfo(older + "/qxnetmgr/" + left).isSymLink())
            << left;
    }
    EXPECT_EQ(countInLog("Moved ann_1000.qxnetdb from " + (older + "/qxnetmgr").toStdString()), 1u) << logText();
    EXPECT_EQ(countInLog("Left bob_1001.qxnetdb (it belongs to user 65534) in " + (older + "/qxnetmgr").toStdString()), 1u)
        << logText();
    // The daemon reads the moved preferences.
    EXPECT_EQ(ask(start(kDevice), 20000), 0) << logText();
    EXPECT_NE(readText(data + "/sysconfig/preferences.plist").find("ROOTS"), std::string::npos);
}

TEST_F(LocalUser, NoUserMakesAFolderInTheConnectFolder)
{
    const std::string connect = (root + "/var/lib/qxnetmgr/connect").toStdString();
    const std::string ownerFolder = connect + "/" + std::to_string(owner->uid);
    startDaemon();
    struct stat st {};
    ASSERT_EQ(::lstat(connect.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // No user makes a folder there, for another user or for themselves, nor the folder itself.
    EXPECT_EQ(asNobody([&] { return ::mkdir(ownerFolder.c_str(), 0777) == 0 ? 0 : errno; }), EACCES);
    EXPECT_EQ(as(*owner, [&] { return ::mkdir(ownerFolder.c_str(), 0700) == 0 ? 0 : errno; }), EACCES);
    EXPECT_EQ(::rmdir(connect.c_str()), 0);
    EXPECT_EQ(asNobody([&] { return ::mkdir(connect.c_str(), 0777) == 0 ? 0 : errno; }), EACCES);
}

TEST_F(LocalUser, OnlySerialLinesTheRequesterMayOpenAreTaken)
{
    // Device nodes that anyone could open, of kinds that are no modem.
    struct Node {
        const char* name;
        unsigned major, minor;
    };
    for (const Node& n : {Node{"tty1", 4, 1}, Node{"console", 5, 1}, Node{"kmsg", 1, 11}, Node{"null", 1, 3}}) {
        const QByteArray path = QFile::encodeName(root + "/dev/" + n.name);
        ASSERT_EQ(::mknod(path.constData(), S_IFCHR | 0666, makedev(n.major, n.minor)), 0) << n.name;
    }
    startDaemon(owner->name);
    for (const char* device : {"tty1", "console", "kmsg", "null", kDevice})
        EXPECT_EQ(as(*owner, asking(start(device))), 6) << device;
    EXPECT_EQ(countInLog("Device refused in the start request"), 5u);
    EXPECT_EQ(::access(QFile::encodeName(root + "/usr/sbin").constData(), F_OK), 0);
    EXPECT_TRUE(QDir(root + "/usr/sbin").entryList({"args.*"}).isEmpty()) << "pppd was started";

    // The port the user may open is taken, with the user's own script only.
    ASSERT_EQ(::chown(pts.c_str(), owner->uid, owner->gid), 0);
    const QString mine = root + "/mine.chat";
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("send AT\nexpect OK\n");
    }
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), owner->uid, owner->gid), 0);
    const QString rootOnly = root + "/root-only.chat";
    ASSERT_TRUE(QFile::copy(mine, rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0600), 0);
    const QString fifo = root + "/fifo.chat";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    for (const QString& script : {root + "/missing.chat", rootOnly, fifo, root + "/dev/tty1"}) {
        const size_t before = countInLog(kScriptRefusal);
        EXPECT_EQ(as(*owner, asking(start(kDevice, {strParam(14, script.toStdString())}))), 6) << script.toStdString();
        EXPECT_EQ(countInLog(kScriptRefusal), before + 1) << script.toStdString();
    }
    EXPECT_EQ(as(*owner, asking(start(kDevice, {strParam(14, mine.toStdString())}))), 0) << logText();
}

TEST_F(LocalUser, OnlyTheOwnerRootAndTheSessionUserControlAConnection)
{
    startDaemon(console->name);
    // Root starts it for the owner, whose modem port it is.
    ASSERT_EQ(::chown(pts.c_str(), owner->uid, owner->gid), 0);
    auto started = roundTrip(socketPath, start(kDevice, {numParam(18, owner->uid)}));
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 0u) << logText();
    const std::string sid = started->paramData;
    ASSERT_FALSE(sid.empty());

    const Bytes stop = request(1, 2, 0, {strParam(11, sid)});
    const Bytes timeLimit = request(1, 8, 0, {strParam(11, sid), numParam(9, 1)});
    const Bytes withDns = start("ttyQX9", {strParam(5, "10.0.0.1")});
    // Anyone else: refused, and the connection is as it was.
    for (const Bytes& req : {stop, timeLimit, withDns, request(1, 2, 0, {strParam(2, kDevice)})})
        EXPECT_EQ(asNobody(asking(req)), 12);
    EXPECT_GT(pppdPid(), 0);
    EXPECT_FALSE(processGone(pppdPid()));
    // The connection's properties answer only those who may control it; whether it is up stays
    // open to all.
    const Bytes guid = request(1, 9, 8, {strParam(11, sid)});
    const Bytes flags = request(1, 9, 24, {strParam(11, sid)});
    for (const Bytes& req : {guid, flags})
        EXPECT_EQ(asNobody(asking(req)), 12);
    EXPECT_EQ(as(*owner, asking(flags)), 0);
    EXPECT_EQ(as(*console, asking(flags)), 0);
    EXPECT_NE(as(*owner, asking(guid)), 12);
    EXPECT_NE(asNobody(asking(request(1, 7, 0, {strParam(11, sid)}))), 12);
    // The owner and the session user may change it; the session user may end it.
    EXPECT_EQ(as(*owner, asking(request(1, 8, 0, {strParam(11, sid), numParam(9, 3600)}))), 0);
    EXPECT_EQ(as(*console, asking(request(1, 8, 0, {strParam(11, sid), numParam(9, 7200)}))), 0);
    const pid_t pppd = pppdPid();
    EXPECT_EQ(as(*console, asking(stop)), 0);
    EXPECT_TRUE(waitUntil([&] { return processGone(pppd); }));
}

TEST_F(LocalUser, NoPppdOutlivesTheDaemonAndAStaleOneIsEnded)
{
    for (int signo : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signo);
        startDaemon();
        ASSERT_EQ(ask(start(kDevice)), 0) << logText();
        ASSERT_TRUE(waitUntil([&] { return pppdPid() > 0; }));
        const pid_t pppd = pppdPid();
        EXPECT_TRUE(QDir(root + "/run/corvilo/ppp").entryList({"*.options"}, QDir::Files).size() == 1);
        stopDaemon(signo);
        EXPECT_TRUE(waitUntil([&] { return processGone(pppd); })) << "pppd " << pppd << " left running";
    }

    // A pppd that does not hang up on its daemon's death outlives a daemon killed mid-connection;
    // the daemon ends it when it starts again, before it takes requests, and a start on the line
    // then runs one pppd.
    {
        QFile hangs(root + "/usr/sbin/pppd.hangs");
        ASSERT_TRUE(hangs.open(QIODevice::WriteOnly));
    }
    startDaemon();
    ASSERT_EQ(ask(start(kDevice)), 0) << logText();
    // Once it has written its arguments it takes no notice of SIGTERM.
    ASSERT_TRUE(waitUntil([&] { return pppdPid() > 0 && QFileInfo::exists(root + "/usr/sbin/args." + QString::number(pppdPid())); }));
    const pid_t orphan = pppdPid();
    stopDaemon(SIGKILL);
    std::this_thread::sleep_for(200ms);
    ASSERT_FALSE(processGone(orphan)) << "the stand-in ended with its daemon";
    startDaemon();
    EXPECT_TRUE(processGone(orphan)) << "pppd " << orphan << " left running past the restart";
    EXPECT_TRUE(QDir(root + "/run/corvilo/ppp").entryList({"*.options"}, QDir::Files).isEmpty());
    EXPECT_EQ(countInLog("Ended the pppd that an earlier daemon left on ttyQX0"), 1u) << logText();
    ASSERT_EQ(ask(start(kDevice)), 0) << logText();
    ASSERT_TRUE(waitUntil([&] {
        return pppdPid() > 0 && pppdPid() != orphan && QFileInfo::exists(root + "/usr/sbin/args." + QString::number(pppdPid()));
    }));
    int running = 0;
    for (const QString& name : QDir(root + "/usr/sbin").entryList({"args.*"}))
        running += processGone(name.mid(5).toInt()) ? 0 : 1;
    EXPECT_EQ(running, 1);
    QFile::remove(root + "/usr/sbin/pppd.hangs");
    strays.push_back(pppdPid());
    stopDaemon(SIGKILL);

    // A pid file that names another program (its number taken again since) ends nothing, though
    // it calls itself pppd and names the line.
    const pid_t other = ::fork();
    if (other == 0) {
        const std::string tty = std::string("/dev/") + kDevice;
        ::execl("/usr/bin/python3", "pppd", "-c", "import time; time.sleep(300)", tty.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    strays.push_back(other);
    ASSERT_TRUE(waitUntil([&] { return readText(QStringLiteral("/proc/%1/comm").arg(other)) == "python3\n"; }));
    {
        QFile f(pidFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(other) + "\n");
    }
    startDaemon();
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "a process that is no pppd was ended";
}

TEST_F(LocalUser, OneUserAtItsCapsLeavesRootAnswered)
{
    startDaemon();
    const std::string sock = socketPath;
    // Answer time of a fresh root request while nobody holds its connections, its buffered
    // bytes and its registrations at their caps (each in a process that keeps them open).
    const auto rootAnswersQuickly = [&] {
        const auto begin = std::chrono::steady_clock::now();
        const int status = ask(request(1, 9, 99), 1000);
        return status == 18 && std::chrono::steady_clock::now() - begin < 1s;
    };
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        ::close(hold[1]);
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        // Registrations, each of a process of its own, beyond the cap.
        std::vector<pid_t> kids;
        int registered = 0, registerRefused = 0;
        for (int i = 0; i < 24; ++i) {
            const pid_t kid = ::fork();
            if (kid == 0) {
                for (;;)
                    ::pause();
            }
            kids.push_back(kid);
            auto r = roundTrip(sock, request(1, 10, static_cast<uint32_t>(kid)), 5000);
            if (r && r->status == 0)
                ++registered;
            else if (r && r->status == 12)
                ++registerRefused;
        }
        // Connections beyond the cap.
        std::vector<int> fds;
        int refused = 0;
        for (int i = 0; i < 200; ++i) {
            const int fd = connectTo(sock);
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        refused = countClosed(fds, static_cast<int>(fds.size()) - 64, 10000);
        // Half-received messages of 64 KiB - 1 on the connections that stay.
        Bytes big = request(1, 7);
        big[16] = 0xff;
        big[17] = 0xff;
        big.resize(20 + 60000, 'x');
        int dropped = 0;
        std::vector<int> open;
        for (int fd : fds) {
            if (sendAll(fd, big))
                open.push_back(fd);
        }
        dropped = countClosed(open, 1, 10000);
        const int counts[4] = {refused, dropped, registered, registerRefused};
        (void)!::write(report[1], counts, sizeof counts);
        char c;
        (void)!::read(hold[0], &c, 1);
        for (pid_t kid : kids) {
            ::kill(kid, SIGKILL);
            ::waitpid(kid, nullptr, 0);
        }
        ::_exit(0);
    }
    ::close(hold[0]);
    ::close(report[1]);
    int counts[4] = {-1, -1, -1, -1};
    ASSERT_EQ(::read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    EXPECT_GE(counts[0], 100) << "connections beyond the cap were kept";
    EXPECT_GE(counts[1], 1) << "no half-received message was dropped";
    EXPECT_EQ(counts[2], 16);
    EXPECT_EQ(counts[3], 8) << "registrations were not capped";
    EXPECT_TRUE(rootAnswersQuickly());
    ::close(hold[1]);
    ::close(report[0]);
    ::waitpid(attacker, nullptr, 0);
    EXPECT_TRUE(rootAnswersQuickly());
}

namespace {

std::string pidText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// What a lock file holds, never waiting on a FIFO nor following a link.
std::string peek(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

bool plantFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const size_t size = std::strlen(text);
    const bool ok = ::write(fd, text, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && ok;
}

// A process of another user that plants something (true: done), then lives until killed, or
// watches the lock folder and plants again whenever `plantAgain` and the file is gone.
struct Planter {
    pid_t pid = -1;
    bool ready = false;
    int* replanted = nullptr;  // shared: files it planted after the first

    Planter(uid_t uid, const std::string& folder, const std::function<bool()>& plant, const std::function<bool()>& plantAgain = {})
    {
        void* shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return;
        replanted = static_cast<int*>(shared);
        int readyPipe[2];
        if (::pipe(readyPipe) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(readyPipe[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(100);
            const int watch = plantAgain ? ::inotify_init1(IN_CLOEXEC) : -1;
            if (watch >= 0)
                ::inotify_add_watch(watch, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE);
            const char ok = plant() && (!plantAgain || watch >= 0) ? 1 : 0;
            (void)!::write(readyPipe[1], &ok, 1);
            for (;;) {
                if (watch < 0) {
                    ::pause();
                    continue;
                }
                char events[4096];
                if (::read(watch, events, sizeof events) > 0 && plantAgain())
                    __atomic_add_fetch(replanted, 1, __ATOMIC_SEQ_CST);
            }
        }
        ::close(readyPipe[1]);
        char ok = 0;
        ready = pid > 0 && ::read(readyPipe[0], &ok, 1) == 1 && ok;
        ::close(readyPipe[0]);
    }
    void end()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Planter()
    {
        end();
        if (replanted)
            ::munmap(replanted, sizeof(int));
    }
    int replants() const { return __atomic_load_n(replanted, __ATOMIC_SEQ_CST); }
};

}  // namespace

// Another user, who may not open the modem's port, leaves a lock file of any shape in the lock
// folder open to all, or plants one again as soon as it goes: the dial step still takes the line
// (pppd locks it, as Debian's options ask), and the line's lock is root's while pppd runs.
TEST_F(LocalUser, APlantedLockFileNeverBlocksTheDialStep)
{
    const std::string folder = (root + "/run/lock").toStdString();
    const std::string lock = folder + "/LCK.." + kDevice;
    const std::string theirs = folder + "/theirs";
    const char* lockPath = lock.c_str();
    const char* theirsPath = theirs.c_str();
    char ownPid[16];
    const auto ownPidText = [&] {
        std::snprintf(ownPid, sizeof ownPid, "%10d\n", static_cast<int>(::getpid()));
        return ownPid;
    };
    struct Row {
        const char* what;
        std::function<bool()> plant;
        bool plantAgain;
    };
    const Row rows[] = {
        {"naming a live process of theirs", [&] { return plantFile(lockPath, ownPidText()); }, false},
        {"naming pid 1", [&] { return plantFile(lockPath, "         1\n"); }, false},
        {"empty", [&] { return plantFile(lockPath, ""); }, false},
        {"a FIFO", [&] { return ::mkfifo(lockPath, 0644) == 0; }, false},
        {"not a number", [&] { return plantFile(lockPath, "pppd\n"); }, false},
        {"a link to their file naming a live process of theirs",
         [&] { return plantFile(theirsPath, ownPidText()) && ::symlink(theirsPath, lockPath) == 0; }, false},
        {"a link to nowhere", [&] { return ::symlink(theirsPath, lockPath) == 0; }, false},
        {"naming a live process of theirs, planted again as soon as it goes",
         [&] { return plantFile(lockPath, ownPidText()); }, true},
    };
    startDaemon();
    const auto lockIsTheDaemons = [&] {
        struct stat st {};
        return ::lstat(lockPath, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0
               && peek(lock) == pidText(daemon.pid());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Planter planter(kNobody, folder, row.plant, row.plantAgain ? std::function<bool()>([&] {
            return plantFile(lockPath, ownPidText());
        }) : std::function<bool()>());
        ASSERT_TRUE(planter.ready);
        // Dialled again while the other user plants on: each start meets a planted file.
        QStringList before = QDir(root + "/usr/sbin").entryList({"args.*", "refused.*"});
        for (int round = 0; round < (row.plantAgain ? 3 : 1); ++round) {
            SCOPED_TRACE(round);
            auto started = roundTrip(socketPath, start(kDevice), 20000);
            ASSERT_TRUE(started);
            EXPECT_EQ(started->status, 0u) << logText();
            if (started->status != 0)
                break;
            // pppd has taken the line once it wrote its arguments; or it refused the lock.
            const QDir sbin(root + "/usr/sbin");
            QStringList seen;
            waitUntil([&] {
                seen = sbin.entryList({"args.*", "refused.*"});
                for (const QString& name : std::as_const(before))
                    seen.removeAll(name);
                seen.removeIf([](const QString& name) { return name.endsWith(".part"); });
                return !seen.isEmpty();
            }, 5s);
            const pid_t pppd = seen.isEmpty() ? pppdPid() : static_cast<pid_t>(seen.first().section(u'.', 1, 1).toInt());
            EXPECT_TRUE(seen.size() == 1 && seen.first().startsWith("args."))
                << "pppd did not take the line: " << (seen.isEmpty() ? std::string("no word from it") : readText(sbin.filePath(seen.first())));
            before = sbin.entryList({"args.*", "refused.*"});
            EXPECT_TRUE(lockIsTheDaemons()) << peek(lock);
            EXPECT_EQ(ask(request(1, 2, 0, {strParam(11, started->paramData)})), 0);
            EXPECT_TRUE(pppd > 0 && waitUntil([&] { return processGone(pppd); }));
            // The daemon's lock goes with pppd.
            EXPECT_TRUE(waitUntil([&] { return !lockIsTheDaemons(); })) << "the daemon's lock stayed";
            if (row.plantAgain) {
                EXPECT_TRUE(waitUntil([&] { return planter.replants() > round; }));
            }
        }
        planter.end();
        for (const std::string& path : {lock, theirs})
            ::unlink(path.c_str());
    }
    EXPECT_TRUE(QDir(root + "/usr/sbin").entryList({"refused.*"}).isEmpty());

    // A lock that counts, root's naming a live process: the dial is refused and says who holds
    // the port; the lock is left as it was.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::pause();
        ::_exit(0);
    }
    strays.push_back(holder);
    ASSERT_TRUE(plantFile(lockPath, pidText(holder).c_str()));
    const QStringList argsBefore = QDir(root + "/usr/sbin").entryList({"args.*"});
    EXPECT_EQ(ask(start(kDevice), 20000), 6);
    EXPECT_EQ(countInLog("Error start new connection: " + std::string(kDevice) + " is in use by "), 1u) << logText();
    EXPECT_NE(logText().find("(pid " + std::to_string(holder) + ")"), std::string::npos) << logText();
    EXPECT_EQ(peek(lock), pidText(holder));
    EXPECT_EQ(QDir(root + "/usr/sbin").entryList({"args.*"}), argsBefore) << "pppd was started";
    ::unlink(lockPath);
}

// pppd writes its log of a connection in root's folder; the daemon hands it to the user who made
// the connection (and to root naming that user), to no one else, and the user's next connection
// replaces it.
TEST_F(LocalUser, PppdsLogIsHandedOutToTheConnectionsOwnerOnly)
{
    startDaemon(console->name);
    ASSERT_EQ(::chown(pts.c_str(), owner->uid, owner->gid), 0);
    struct Answer {
        int status;
        char text[8192];
    };
    const auto logFor = [&](uid_t uid, gid_t gid, std::vector<Bytes> params = {}) {
        Answer a{-1, {}};
        const Bytes req = request(1, 12, 0, params);
        const std::string sock = socketPath;
        testsupport::asUserInto(uid, gid, &a, sizeof a, [&](void* out) {
            auto* answer = static_cast<Answer*>(out);
            auto r = roundTrip(sock, req);
            answer->status = r ? static_cast<int>(r->status) : -1;
            if (r)
                std::snprintf(answer->text, sizeof answer->text, "%s", r->paramData.c_str());
        });
        return a;
    };
    const QString logFile = root + "/var/lib/qxnetmgr/ppp/ppp-" + QString::number(owner->uid) + ".log";
    const auto startAndWait = [&] {
        // Root starts it for the owner, whose modem port it is.
        EXPECT_EQ(ask(start(kDevice, {numParam(18, owner->uid)})), 0) << logText();
        EXPECT_TRUE(waitUntil([&] {
            return pppdPid() > 0 && readText(logFile).find("on /dev/" + std::string(kDevice)) != std::string::npos;
        })) << logText();
        return pppdPid();
    };
    const pid_t first = startAndWait();
    const std::string args = readText(root + "/usr/sbin/args." + QString::number(first));
    EXPECT_NE(args.find("\nlogfile\n" + logFile.toStdString() + "\n"), std::string::npos) << args;
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/var/lib/qxnetmgr/ppp").constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, 0u);

    const std::string firstLine = "stand-in pid " + std::to_string(first) + " on /dev/" + kDevice;
    Answer mine = logFor(owner->uid, owner->gid);
    EXPECT_EQ(mine.status, 0);
    EXPECT_EQ(std::string(mine.text), "pppd 2.4.9 started by root, uid 0\n" + firstLine + "\n");
    // Others: their own log, of which there is none; naming the owner is refused.
    EXPECT_EQ(logFor(kNobody, kNobody).status, 13);
    EXPECT_EQ(logFor(console->uid, console->gid).status, 13);
    EXPECT_EQ(logFor(kNobody, kNobody, {numParam(18, owner->uid)}).status, 12);
    EXPECT_EQ(logFor(0, 0, {numParam(18, owner->uid)}).status, 0);

    // After the link: still there; the next connection's log replaces it.
    EXPECT_EQ(as(*owner, asking(request(1, 2, 0, {strParam(2, kDevice)}))), 0);
    ASSERT_TRUE(waitUntil([&] { return processGone(first); }));
    EXPECT_NE(std::string(logFor(owner->uid, owner->gid).text).find(firstLine), std::string::npos);
    QFile::remove(pidFile());
    const pid_t second = startAndWait();
    mine = logFor(owner->uid, owner->gid);
    EXPECT_EQ(mine.status, 0);
    EXPECT_EQ(std::string(mine.text).find(firstLine), std::string::npos) << mine.text;
    EXPECT_NE(std::string(mine.text).find("stand-in pid " + std::to_string(second)), std::string::npos) << mine.text;
}
