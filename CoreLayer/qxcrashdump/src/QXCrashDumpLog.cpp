/*
 * Formats a printf-style message into a fixed buffer and sends the same titled text to syslog and
 * standard output.
 */
#include "QXCrashDumpLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace qxcrashdump {

void logLine(int level, int title, const char* format, ...)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("qxcrashdump", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL5); });
    if (title < 0 || title > kLogDaemon)
        title = kLogError;
    // vsnprintf cuts longer text to 9999 characters plus the terminator, so nothing overflows.
    char text[10000];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    syslog(level, "[%s] -> %s", corvilo::kLogTitleTexts[title], text);
    std::printf("[%s] -> %s\n", corvilo::kLogTitleTexts[title], text);
    std::fflush(stdout);
}

}  // namespace qxcrashdump
