// SPDX-License-Identifier: GPL-2.0-or-later
// The options every installed program answers before it does anything else.
#pragma once

namespace corvilo {

// The product's version, the same for the package, the daemon and every program.
const char* productVersion();

// "--help" prints the usage (the program's name for each "%s") on standard output, "--version" the
// program's name and the version; either returns 0, the exit code. Any other command line
// returns -1: the program goes on. Only the first argument counts, so that an argument of a
// program's own (a file name) is never taken for an option.
int answerStandardOptions(int argc, char** argv, const char* usage);

}  // namespace corvilo
