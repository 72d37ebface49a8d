// uninstall-launcher: removes the installed product with administrator rights.
//
// Started by the user it is the parent: it runs itself again through the privileged launcher
// (pkexec), reads the privileged run's whole output, logs it and exits with its status. Started
// that way (PKEXEC_UID set) it is the child: it runs the uninstall script at its fixed path and
// prints "_successful_" or "_error_" as its last line. Arguments pass unchanged to the script.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "corvilo/cmdline.h"

extern char** environ;

namespace {

constexpr int kFailure = 255;          // authorization refused, or the child failed to run
constexpr int kStartFailure = 254;     // the privileged launcher did not start
constexpr int kLauncherDismissed = 126;
constexpr int kLauncherNotAuthorized = 127;
constexpr char kSuccessLine[] = "_successful_";
constexpr char kErrorLine[] = "_error_";

void printLine(const char* text)
{
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

std::string ownExecutable()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string();
}

// The script must be a regular file of its owner (root in the product) that nobody else may change.
bool scriptIsTrusted(const char* path, std::string& why)
{
    struct stat st {};
    if (lstat(path, &st) != 0) {
        why = std::string("cannot find ") + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = std::string(path) + " is no regular file";
        return false;
    }
#ifdef CORVILO_UNINSTALL_SCRIPT_OWNED_BY_USER
    const uid_t owner = geteuid();
#else
    const uid_t owner = 0;
#endif
    if (st.st_uid != owner || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = std::string(path) + " is not owned by root or may be changed by others";
        return false;
    }
    return true;
}

int runChild(int argc, char** argv)
{
    if (geteuid() == 0 && setuid(0) != 0) {
        std::printf("Cannot take the user id 0: %s\n", std::strerror(errno));
        printLine(kErrorLine);
        return kFailure;
    }
    const char* script = CORVILO_UNINSTALL_SCRIPT;
    std::string why;
    if (!scriptIsTrusted(script, why)) {
        std::printf("%s\n", why.c_str());
        printLine(kErrorLine);
        return kFailure;
    }
    std::vector<char*> args{const_cast<char*>("/bin/sh"), const_cast<char*>(script)};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args.data(), environ) != 0
        || waitpid(pid, &status, 0) != pid) {
        std::printf("Cannot run %s\n", script);
        printLine(kErrorLine);
        return kFailure;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        printLine(kSuccessLine);
        return 0;
    }
    printLine(kErrorLine);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailure;
}

bool endsWithResultLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    const size_t start = trimmed.rfind('\n');
    const std::string last = start == std::string::npos ? trimmed : trimmed.substr(start + 1);
    return last == kSuccessLine || last == kErrorLine;
}

int runParent(int argc, char** argv)
{
    const char* fromEnvironment = std::getenv("CORVILO_PRIVILEGED_LAUNCHER");
    const std::string launcher = fromEnvironment && *fromEnvironment ? fromEnvironment : "/usr/bin/pkexec";
    const std::string self = ownExecutable();
    if (self.empty()) {
        std::fprintf(stderr, "uninstall-launcher: cannot find its own executable\n");
        return kStartFailure;
    }
    std::vector<char*> args{const_cast<char*>(launcher.c_str()), const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return kStartFailure;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        std::fprintf(stderr, "uninstall-launcher: cannot start %s: %s\n", launcher.c_str(), std::strerror(spawned));
        return kStartFailure;
    }

    std::string output;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // end of the pipe, or a read error
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!output.empty()) {
        std::fprintf(stderr, "%s%s", output.c_str(), output.back() == '\n' ? "" : "\n");
        std::fflush(stderr);
    }

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kFailure;
    if (!WIFEXITED(status) || code == kLauncherDismissed || code == kLauncherNotAuthorized
        || !endsWithResultLine(output)) {
        printLine(kErrorLine);
        return kFailure;
    }
    printLine(code == 0 ? kSuccessLine : kErrorLine);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s\n"
            "Removes Corvilo from this computer with administrator rights (pkexec).\n");
        code >= 0)
        return code;
    const char* uid = std::getenv("PKEXEC_UID");
    if (uid && *uid) return runChild(argc, argv);
    return runParent(argc, argv);
}
