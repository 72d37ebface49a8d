// The daemon's process-wide settings record, its command line and its log.
#pragma once

#include "corvilo/logtitles.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qxnetmgr {

// Option flags.
enum QXNetOptions : uint32_t {
    kOptManagerLog = 1,        // -M
    kOptIfSessionLog = 2,      // -S
    kOptDbAccessLog = 4,       // -D
    kOptNotStoreSessions = 8,  // -n
    kOptDebugLog = 16,         // -d
    kOptForeground = 32,       // -f
};

// Log titles, by index.
using corvilo::QXLogTitle;
using enum corvilo::QXLogTitle;
using corvilo::kLogTitleCount;

// Signal flags, set by the signal handler and cleared by the manager's check.
enum QXSignalFlags : uint32_t {
    kSigTerminate = 1,
    kSigReconfigure = 2,
};


struct QXNetSessionMgrEnv {
    std::string programName = "qxnetmgrd";
    uint32_t options = 0;
    uint8_t logSwitches[kLogTitleCount] = {1, 1, 0, 0, 0, 0, 1, 1};
    std::atomic<uint32_t> signalFlags{0};
    double checkInterval = 2.0;
    double storeInterval = 10.0;

    bool foreground() const { return options & kOptForeground; }
    // Sets a signal flag and wakes the loop; safe in a signal handler.
    void raiseSignalFlag(uint32_t flag);
    // Switches the optional titles on from the option flags.
    void applyLogSwitches();
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal flags are set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the wake-up descriptor is read in a signal handler");

// The descriptor raiseSignalFlag writes a byte to, so that the loop wakes for the flag; -1 for
// none. Kept apart from the settings record, which may go before its reader.
void setSignalWakeFd(int fd);
int signalWakeFd();

// The one settings record of the process (null before creation and after clearAll).
QXNetSessionMgrEnv* env();
QXNetSessionMgrEnv* createEnv(const char* programName);

// Result of the command line: go on, or end with the usage text and exit code -1.
enum class ParseResult { Ok, Usage };
ParseResult parseOptions(QXNetSessionMgrEnv& e, int argc, char** argv);
void printUsage(FILE* out, const char* programName);
// "--help" (the usage on standard output) or "--version" as the first argument: the exit code 0;
// else -1 and the daemon starts.
int answerStandardOptions(int argc, char** argv);

// Writes "(Ver: 1.6.0) [TITLE] -> text" to the system log (local5), to the log file and, in
// foreground mode, to standard output, when the title is switched on.
void log(int level, int title, const char* text);
void logEx(int level, int title, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool logEnabled(int title);
// The text as it goes into a log line: backslashes doubled, control characters as \xNN.
std::string escapeLogText(const char* text);
// Opens the system log and the log file now (a full descriptor table later must not cost the log).
void openLog();

// Frees the settings record, writes "Daemon finished with code = <code>" and closes the log.
void clearAll(int code);
// clearAll, then "<program>: <text>" on standard error and exit(code).
[[noreturn]] void fatalExit(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qxnetmgr
