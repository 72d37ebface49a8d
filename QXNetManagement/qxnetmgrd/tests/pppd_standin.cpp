// pppd for the daemon's tests, copied under the test root as <root>/usr/sbin/pppd: takes the
// line's lock file as pppd does, records its arguments beside itself in "args.<pid>", one a line,
// appends its first lines to the file that "logfile" names, and runs until it is ended. SIGTERM
// ends it with pppd's status for "ended by a signal" (5), unless a file "pppd.hangs" lies beside
// it: then it takes no notice (a pppd that does not hang up), and only SIGKILL ends it.
//
// The lock, as pppd 2.4.9 takes it: "lock" in <root>/etc/ppp/options or on the command line,
// "nolock" on the command line after it. The file <root>/run/lock/LCK..<tty> ("ttyUSB0") is
// created exclusively; an existing one is opened as it stands (a link followed, a FIFO waited on),
// and an empty one is refused; one naming pid 0 or a gone process is removed and taken; one
// naming this process counts as taken for it; one naming any other live process (the parent
// too) ends it with status 6, the reason in "refused.<pid>". Its own file goes when it ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

char g_lockFile[4096];

void onTerm(int)
{
    if (g_lockFile[0])
        ::unlink(g_lockFile);
    ::_exit(5);
}

void writeFile(const std::string& path, const std::string& text)
{
    const std::string part = path + ".part";
    if (FILE* f = std::fopen(part.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(part.c_str(), path.c_str());
    }
}

// Whether the options file asks for the lock (the last of "lock" and "nolock" counts).
bool lockFromOptions(const std::string& path, bool lock)
{
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word[0] == '#') {
            std::getline(in, word);
            continue;
        }
        if (word == "lock")
            lock = true;
        else if (word == "nolock")
            lock = false;
    }
    return lock;
}

// pppd's lock step; an empty text when the lock is taken, else pppd's reason.
std::string takeLock(const std::string& path, const std::string& tty)
{
    char text[12];
    for (;;) {
        int fd = ::open(path.c_str(), O_EXCL | O_CREAT | O_RDWR, 0644);
        if (fd >= 0) {
            std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
            const bool written = ::write(fd, text, 11) == 11;
            ::close(fd);
            std::snprintf(g_lockFile, sizeof g_lockFile, "%s", path.c_str());
            return written ? std::string() : "Can't write lock file " + path;
        }
        if (errno != EEXIST)
            return "Can't create lock file " + path + ": " + std::strerror(errno);
        fd = ::open(path.c_str(), O_RDONLY, 0);
        if (fd < 0) {
            if (errno == ENOENT) {  // pppd tries again at once
                ::usleep(1000);
                continue;
            }
            return "Can't open existing lock file " + path + ": " + std::strerror(errno);
        }
        const ssize_t n = ::read(fd, text, 11);
        ::close(fd);
        if (n <= 0)
            return "Can't read pid from lock file " + path;
        text[n] = 0;
        const int pid = std::atoi(text);
        if (pid == ::getpid())
            return {};  // somebody locked it for us
        if (pid == 0 || (::kill(pid, 0) == -1 && errno == ESRCH)) {
            if (::unlink(path.c_str()) == 0)
                continue;
            return "Couldn't remove stale lock on " + tty;
        }
        return "Device " + tty + " is locked by pid " + std::to_string(pid);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    const std::string dir = self.substr(0, self.find_last_of('/') + 1);
    const std::string root = dir.substr(0, dir.size() - std::string("usr/sbin/").size());
    std::signal(SIGTERM, ::access((dir + "pppd.hangs").c_str(), F_OK) == 0 ? SIG_IGN : onTerm);

    bool lock = lockFromOptions(root + "etc/ppp/options", false);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "lock") == 0)
            lock = true;
        else if (std::strcmp(argv[i], "nolock") == 0)
            lock = false;
    }
    if (lock && argc > 1) {
        // pppd's name for the lock: the path after "dev/" with '/' as '_' ("pts_3").
        const std::string device = argv[1];
        const size_t dev = device.find("dev/");
        std::string tty = dev == std::string::npos ? device.substr(device.find_last_of('/') + 1) : device.substr(dev + 4);
        for (char& c : tty)
            c = c == '/' ? '_' : c;
        const std::string refused = takeLock(root + "run/lock/LCK.." + tty, tty);
        if (!refused.empty()) {
            writeFile(dir + "refused." + std::to_string(::getpid()), refused + "\n");
            return 6;
        }
    }

    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(argv[i]) + "\n";
    writeFile(dir + "args." + std::to_string(::getpid()), args);
    // "logfile <path>": appended to, as pppd does, with the line pppd starts with.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "logfile") {
            if (FILE* f = std::fopen(argv[i + 1], "a")) {
                std::fprintf(f, "pppd 2.4.9 started by root, uid 0\nstand-in pid %d on %s\n", static_cast<int>(::getpid()),
                             argc > 1 ? argv[1] : "");
                std::fclose(f);
            }
        }
    }
    for (;;)
        ::pause();
}
