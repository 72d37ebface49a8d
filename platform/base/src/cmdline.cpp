// SPDX-License-Identifier: GPL-2.0-or-later
#include "corvilo/cmdline.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace corvilo {

const char* productVersion() { return CORVILO_VERSION; }

// Looks at the first argument only. Returns 0 when it was answered, and -1 when the program should
// go on.
int answerStandardOptions(int argc, char** argv, const char* usage)
{
    if (argc < 2 || !argv[1])
        return -1;
    const char* slash = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    // "/usr/bin/tool" gives "tool"; a missing or empty argv[0] gives the fixed name.
    const char* name = slash ? slash + 1 : (argv[0] && *argv[0] ? argv[0] : "corvilo");
    if (std::strcmp(argv[1], "--help") == 0) {
        std::string text = usage ? usage : "";
        // The search goes on behind the inserted name, so a "%s" within the name itself is not
        // replaced again.
        for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + std::strlen(name)))
            text.replace(at, 2, name);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, CORVILO_VERSION);
        std::fflush(stdout);
        return 0;
    }
    return -1;
}

}  // namespace corvilo
