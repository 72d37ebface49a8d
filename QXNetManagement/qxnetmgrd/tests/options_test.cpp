/*
 * Checks command-line parsing, the usage text and the escaping of logged text inside the test
 * process, with no daemon started. The option tests go through one helper that builds an argv and
 * hides what getopt prints. Each parse gets a new QXNetSessionMgrEnv, so settings from one case
 * cannot reach the next.
 */
#include "QXNetSessionMgrEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace qxnetmgr;

namespace {

ParseResult parse(QXNetSessionMgrEnv& e, std::vector<std::string> args)
{
    // The program name goes in before any pointer is taken, since the insertion moves the strings
    // that argv points into.
    args.insert(args.begin(), "qxnetmgrd");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();  // getopt's own complaint
    const ParseResult r = parseOptions(e, static_cast<int>(args.size()), argv.data());
    testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace

TEST(Options, FlagsIntervalsAndLogSwitches)
{
    QXNetSessionMgrEnv e;
    ASSERT_EQ(parse(e, {"-M", "-d", "-n", "-t", "0.5", "--session-store-interval", "30", "-f"}), ParseResult::Ok);
    EXPECT_EQ(e.options, kOptManagerLog | kOptDebugLog | kOptNotStoreSessions | kOptForeground);
    EXPECT_DOUBLE_EQ(e.checkInterval, 0.5);
    EXPECT_DOUBLE_EQ(e.storeInterval, 30.0);
    // The always-on titles stay on; the optional ones follow their options.
    const uint8_t expected[kLogTitleCount] = {1, 1, 1, 0, 0, 1, 1, 1};
    for (int i = 0; i < kLogTitleCount; ++i)
        EXPECT_EQ(e.logSwitches[i], expected[i]) << "title " << i;

    QXNetSessionMgrEnv d;
    ASSERT_EQ(parse(d, {}), ParseResult::Ok);
    EXPECT_DOUBLE_EQ(d.checkInterval, 2.0);
    EXPECT_DOUBLE_EQ(d.storeInterval, 10.0);
    EXPECT_FALSE(d.foreground());
}

TEST(Options, BadOptionsAndIntervalsAskForUsage)
{
    // Besides zero, negative and non-numeric intervals, these cover an option without its value, a
    // value attached to --debug and a stray word.
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"-t", "0"}, {"-t", "abc"}, {"-T", "0"}, {"-t"}, {"-t", "-2"}, {"--debug=1"}, {"stray"},
    };
    for (const auto& c : cases) {
        QXNetSessionMgrEnv e;
        EXPECT_EQ(parse(e, c), ParseResult::Usage) << c[0];
    }
}

TEST(Options, UsageText)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    printUsage(f, "qxnetmgrd");
    // The stream must be closed first: buffer and size are valid only after a flush or close.
    std::fclose(f);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text.rfind("Usage: qxnetmgrd [-t <interval>] [-T <interval>] [-M] [-S] [-D] [-n] [-d]\noptions:\n", 0), 0u);
    EXPECT_NE(text.find("\t-f|--foreground\tdisable daemon. Run in foreground\n\n"), std::string::npos);
}

TEST(Options, LoggedTextCannotForgeALine)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Backslashes are doubled so that a literal \x0a in the input stays distinct from an escaped
    // newline. A tab passes through, and a final newline is dropped.
    for (const Case& c : {Case{"plain text", "plain text"}, Case{"a\nb", "a\\x0ab"},
                          Case{"x\r\n[ERROR] -> forged", "x\\x0d\\x0a[ERROR] -> forged"},
                          Case{"esc\x1b[31m", "esc\\x1b[31m"}, Case{"back\\x0a", "back\\\\x0a"},
                          Case{"tab\tstays", "tab\tstays"}, Case{"ends\n", "ends"}})
        EXPECT_EQ(escapeLogText(c.in), c.out) << c.in;
}
