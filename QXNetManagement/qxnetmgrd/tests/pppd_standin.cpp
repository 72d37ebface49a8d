// pppd for the daemon's tests, copied under the test root as <root>/usr/sbin/pppd: records its
// arguments beside itself in "args.<pid>", one a line, appends its first lines to the file that
// "logfile" names, and runs until it is ended. SIGTERM ends it with pppd's status for "ended by a
// signal" (5), unless a file "pppd.hangs" lies beside it: then it takes no notice (a pppd that
// does not hang up), and only SIGKILL ends it.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void onTerm(int)
{
    ::_exit(5);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    const std::string dir = self.substr(0, self.find_last_of('/') + 1);
    std::signal(SIGTERM, ::access((dir + "pppd.hangs").c_str(), F_OK) == 0 ? SIG_IGN : onTerm);
    const std::string args = dir + "args." + std::to_string(::getpid());
    const std::string part = args + ".part";
    if (FILE* f = std::fopen(part.c_str(), "w")) {
        for (int i = 1; i < argc; ++i)
            std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        std::rename(part.c_str(), args.c_str());
    }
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
