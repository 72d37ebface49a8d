/*
 * Keeps the daemon's settings record, fills it from the command line and writes the log. A message
 * first passes the switch of its title, then writeLine escapes it and sends it to syslog, the log
 * file and, in foreground mode, standard output. createEnv has to come before log and logEx, since
 * without a record they drop their text. Signal flags live in the record too, and raising one also
 * writes a byte to a wake-up descriptor. clearAll ends the life of the record and closes the logs.
 */
#include "QXNetSessionMgrEnv.h"

#include "corvilo/cmdline.h"
#include "corvilo/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {
namespace {

const auto& kTitles = corvilo::kLogTitleTexts;

// env() hands out a plain pointer into this, which dangles after clearAll or a second createEnv.
std::unique_ptr<QXNetSessionMgrEnv> g_env;
bool g_syslogOpen = false;
int g_logFile = -1;
std::string g_ident;  // syslog keeps the pointer
std::mutex g_logsMutex;  // the logs are opened and closed once, from any thread

// Returns the log file's descriptor, or -1.
int openLogs()
{
    std::lock_guard lock(g_logsMutex);
    if (!g_syslogOpen) {
        g_ident = g_env ? g_env->programName : std::string("qxnetmgrd");
        // LOG_NDELAY connects at once instead of at the first message, which lets openLog claim
        // the descriptor early.
        openlog(g_ident.c_str(), LOG_PID | LOG_NDELAY, LOG_LOCAL5);
        g_syslogOpen = true;
    }
    // A failed open leaves -1, so the next line tries again; until then lines still go to syslog.
    if (g_logFile < 0) {
        const QString path = corvilo::paths::daemonLogFile();
        corvilo::paths::makeDirectory(QFileInfo(path).path(), 0755);
        // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the
        // descriptor out of programs the daemon starts.
        g_logFile = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    return g_logFile;
}

void closeLogs()
{
    // This is not final: a line written later makes openLogs open both logs again.
    std::lock_guard lock(g_logsMutex);
    if (g_syslogOpen) {
        closelog();
        g_syslogOpen = false;
    }
    if (g_logFile >= 0) {
        ::close(g_logFile);
        g_logFile = -1;
    }
}

}  // namespace

// The text must not be null. Trailing newlines are cut and inner ones escaped, so "a", newline,
// "b", newline becomes a\x0ab. Tabs stay, and so do bytes from 0x80 up, which keeps UTF-8 text
// readable.
std::string escapeLogText(const char* text)
{
    // Text from requests and clients reaches the log: no control character may forge a line.
    std::string_view in(text);
    while (!in.empty() && in.back() == '\n')
        in.remove_suffix(1);
    std::string out;
    out.reserve(in.size());
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            // Four characters, such as \x1b, and the terminating NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// The title's switch is not checked here. log and logEx check it first, while clearAll skips it so
// that the exit line is written in any case. The title indexes kTitles and must be in range.
void writeLine(int level, int title, const char* raw, bool foreground)
{
    const int logFile = openLogs();
    const std::string safe = escapeLogText(raw);
    const char* text = safe.c_str();
    syslog(level, "(Ver: %s) [%s] -> %s", corvilo::productVersion(), kTitles[title], text);
    if (logFile >= 0) {
        // One write per line, so that lines of concurrent writers never mix.
        const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
        std::string line;
        line.reserve(std::strlen(text) + 64);
        line.append(stamp.constData()).append(" ").append(g_ident).append("[")
            .append(std::to_string(::getpid())).append("]: (Ver: ").append(corvilo::productVersion())
            .append(") [").append(kTitles[title]).append("] -> ").append(text).append("\n");
        ssize_t n;
        do {
            n = ::write(logFile, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
    }
    if (foreground)
        std::printf("(Ver: %s) [%s] -> %s\n", corvilo::productVersion(), kTitles[title], text);
}

bool parseInterval(const char* text, double* out)
{
    // Text that is not a number counts as 0; 0 and negative periods are refused.
    char* end = nullptr;
    // Only the leading number counts, so "10s" gives 10, while "abc" leaves end at the start and
    // is refused. The test v != v catches NaN, and the upper bound also stops infinity. On refusal
    // *out keeps its old value.
    const double v = std::strtod(text, &end);
    if (end == text || v != v || v <= 0.0 || v > 86400.0)
        return false;
    *out = v;
    return true;
}

}  // namespace

void openLog()
{
    openLogs();
}

void QXNetSessionMgrEnv::applyLogSwitches()
{
    // These four are set either way, so a missing option switches its title off. The other titles
    // keep the values the record started with.
    logSwitches[kLogManager] = (options & kOptManagerLog) ? 1 : 0;
    logSwitches[kLogIfSession] = (options & kOptIfSessionLog) ? 1 : 0;
    logSwitches[kLogDbAccess] = (options & kOptDbAccessLog) ? 1 : 0;
    logSwitches[kLogDebug] = (options & kOptDebugLog) ? 1 : 0;
}

namespace {
std::atomic<int> g_wakeFd{-1};
}  // namespace

void setSignalWakeFd(int fd) { g_wakeFd.store(fd); }
int signalWakeFd() { return g_wakeFd.load(); }

void QXNetSessionMgrEnv::raiseSignalFlag(uint32_t flag)
{
    // The flag is set before the byte is written, so a loop woken by the byte already finds the
    // flag.
    signalFlags.fetch_or(flag);
    const int fd = g_wakeFd.load();
    if (fd >= 0) {
        // A signal handler can interrupt code that is about to read errno, so the value is put
        // back after the write.
        const int saved = errno;
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
        errno = saved;
    }
}

QXNetSessionMgrEnv* env() { return g_env.get(); }

QXNetSessionMgrEnv* createEnv(const char* programName)
{
    g_env = std::make_unique<QXNetSessionMgrEnv>();
    // A null or empty name keeps the record's default, "qxnetmgrd".
    if (programName && *programName)
        g_env->programName = programName;
    return g_env.get();
}

void printUsage(FILE* out, const char* p)
{
    std::fprintf(out,
                 "Usage: %s [-t <interval>] [-T <interval>] [-M] [-S] [-D] [-n] [-d]\n"
                 "options:\n"
                 "\t-t|--session-check-interval\tsetup interval for sessions checking. Interval in seconds.Default value is 2 seconds\n"
                 "\t-T|--session-store-interval\tsetup interval for storing session in user DB.Default value is 10 seconds\n"
                 "\t-M|--manager-log\tlog all manager messages\n"
                 "\t-S|--ifsession-log\tlog all interface session messages\n"
                 "\t-D|--dbaccess-log\tlog all DB access messages\n"
                 "\t-n|--not-store-sessions\tdon't use DB for store sessions. Only for tests.\n"
                 "\t-d|--debug\tlog all debug messages. Verbose mode\n"
                 "\t-f|--foreground\tdisable daemon. Run in foreground\n"
                 "\n",
                 p);
}

int answerStandardOptions(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        // The usage text shows the bare name: "/usr/sbin/qxnetmgrd" becomes "qxnetmgrd".
        const char* slash = std::strrchr(argv[0], '/');
        printUsage(stdout, slash ? slash + 1 : argv[0]);
        std::fflush(stdout);
        return 0;
    }
    return corvilo::answerStandardOptions(argc, argv, "");
}

ParseResult parseOptions(QXNetSessionMgrEnv& e, int argc, char** argv)
{
    static const option longOptions[] = {
        {"session-check-interval", required_argument, nullptr, 't'},
        {"session-store-interval", required_argument, nullptr, 'T'},
        {"manager-log", no_argument, nullptr, 'M'},
        {"ifsession-log", no_argument, nullptr, 'S'},
        {"dbaccess-log", no_argument, nullptr, 'D'},
        {"not-store-sessions", no_argument, nullptr, 'n'},
        {"debug", no_argument, nullptr, 'd'},
        {"foreground", no_argument, nullptr, 'f'},
        {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // full re-initialisation, so that the parser can run more than once
    opterr = 1;
    int c;
    while ((c = getopt_long(argc, argv, "MSDndt:T:f", longOptions, nullptr)) != -1) {
        switch (c) {
        case 't':
            if (!parseInterval(optarg, &e.checkInterval))
                return ParseResult::Usage;
            break;
        case 'T':
            if (!parseInterval(optarg, &e.storeInterval))
                return ParseResult::Usage;
            break;
        case 'M': e.options |= kOptManagerLog; break;
        case 'S': e.options |= kOptIfSessionLog; break;
        case 'D': e.options |= kOptDbAccessLog; break;
        case 'n': e.options |= kOptNotStoreSessions; break;
        case 'd': e.options |= kOptDebugLog; break;
        case 'f': e.options |= kOptForeground; break;
        // An unknown option or a missing value lands here, after getopt has printed its own
        // message because opterr is 1.
        default: return ParseResult::Usage;
        }
    }
    // The daemon takes no operands, so a leftover word is a usage error.
    if (optind < argc)
        return ParseResult::Usage;
    // The switches follow only a complete parse. After a usage error the record may already hold
    // options from earlier arguments.
    e.applyLogSwitches();
    return ParseResult::Ok;
}

bool logEnabled(int title)
{
    return g_env && title >= 0 && title < kLogTitleCount && g_env->logSwitches[title];
}

void log(int level, int title, const char* text)
{
    if (!logEnabled(title))
        return;
    writeLine(level, title, text, g_env->foreground());
}

void logEx(int level, int title, const char* format, ...)
{
    if (!logEnabled(title))
        return;
    // Longer messages are cut to 9999 characters. Formatting starts only after the switch check,
    // so a disabled title costs little.
    char buffer[10000];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    writeLine(level, title, buffer, g_env->foreground());
}

void clearAll(int code)
{
    // Read before the record goes, as writeLine needs it. The exit line is also written before the
    // reset, because openLogs takes the program name from the record if the logs are not open yet.
    const bool foreground = g_env && g_env->foreground();
    char text[64];
    std::snprintf(text, sizeof text, "Daemon finished with code = %d", code);
    writeLine(LOG_INFO, kLogExit, text, foreground);
    g_env.reset();
    std::fflush(stdout);
    closeLogs();
}

void fatalExit(int code, const char* format, ...)
{
    char buffer[1024];
    va_list ap;
    va_start(ap, format);
    // The text is formatted and the program name copied before clearAll, since the arguments may
    // point into the record it frees.
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    std::string program = g_env ? g_env->programName : std::string("qxnetmgrd");
    if (const auto slash = program.rfind('/'); slash != std::string::npos)
        program.erase(0, slash + 1);
    clearAll(code);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), buffer);
    std::exit(code);
}

}  // namespace qxnetmgr
