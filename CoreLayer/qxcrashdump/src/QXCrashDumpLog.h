// The crash dump tool's log: every line as "[TITLE] -> text" to the system log (identity
// "qxcrashdump", facility local5) and to standard output.
#pragma once

#include "corvilo/logtitles.h"

namespace qxcrashdump {

using corvilo::QXLogTitle;
using enum corvilo::QXLogTitle;

void logLine(int level, int title, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace qxcrashdump
