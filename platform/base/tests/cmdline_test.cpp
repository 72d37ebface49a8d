// SPDX-License-Identifier: GPL-2.0-or-later
#include "corvilo/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string> args;
    // 0 when the option was answered, -1 when it was not and nothing was printed.
    int code;
    std::string out;
};

int run(std::vector<std::string> args, std::string* out)
{
    std::vector<char*> argv;
    // The pointers lead into args, this function's own copy, which lives until the call is over.
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv ends with a null pointer, as in main(), and the count passed on leaves it out.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int code = corvilo::answerStandardOptions(static_cast<int>(args.size()), argv.data(), "Usage: %s [FILE]\n       %s --help\n");
    *out = testing::internal::GetCapturedStdout();
    return code;
}

}  // namespace

TEST(StandardOptions, HelpAndVersionAnswerOnlyAsTheFirstArgument)
{
    const std::string version = corvilo::productVersion();
    ASSERT_FALSE(version.empty());
    const std::vector<Case> cases{
        {{"/usr/bin/Corvilo", "--help"}, 0, "Usage: Corvilo [FILE]\n       Corvilo --help\n"},
        {{"qxnetmgrd", "--version"}, 0, "qxnetmgrd " + version + "\n"},
        {{"/usr/libexec/corvilo/CVL Configurator", "--version", "--help"}, 0, "CVL Configurator " + version + "\n"},
        {{"QXCVLSupportInfoAgent", "report.cvlsi", "--help"}, -1, ""},
        {{"qxcrashdump", "--helpme"}, -1, ""},
        {{"qxcrashdump", "-h"}, -1, ""},
        {{"qxcrashdump"}, -1, ""},
        {{"", "--help"}, 0, "Usage: corvilo [FILE]\n       corvilo --help\n"},
        {{"%s%s", "--help"}, 0, "Usage: %s%s [FILE]\n       %s%s --help\n"},
    };
    // The printed name is the last part of argv[0], spaces included, with corvilo in place of an
    // empty one. A program called %s%s shows that the name is inserted as text and not read as a
    // format.
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(run(c.args, &out), c.code) << c.args.back();
        EXPECT_EQ(out, c.out) << c.args.back();
    }
}
