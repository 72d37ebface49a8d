/*
 * Checks the memory helpers, the string conversions, the hash and the exact-count read. The
 * copying helpers return blocks that the caller frees with qxFree, and null input gives null while
 * empty input gives a real block. The conversions are run there and back on one text whose length
 * differs in each encoding. The read test uses a pipe, a second thread and signals to force short
 * and interrupted reads.
 */
#include "QXRegistrationCore/QXMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

TEST(Memory, CopiesAreOwnedAndEqual)
{
    char* s = copyStr("profile");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "profile");
    qxFree(s);
    EXPECT_EQ(copyStr(nullptr), nullptr);

    const unsigned char bytes[] = {0, 1, 2, 0xff};
    void* m = copyMem(bytes, sizeof bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::memcmp(m, bytes, sizeof bytes), 0);
    qxFree(m);
    // A copy of no bytes is still a block to free, so null is left to mean a null source.
    void* empty = copyMem(bytes, 0);
    EXPECT_NE(empty, nullptr);
    qxFree(empty);
    EXPECT_EQ(copyMem(nullptr, 4), nullptr);

    // Blocks from malloc are freed with qxFree and the other way round.
    qxFree(std::malloc(8));
    std::free(qxMalloc(8));
}

TEST(Memory, StringConversionsKeepEveryCharacter)
{
    // "Zürich €" and a character outside the basic plane (G clef).
    const QString s = QString::fromUtf8("Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9D\x84\x9E");

    size_t n = 0;
    // The count leaves out the terminator, which is still written behind the text.
    char* utf8 = getStrBytes(s, &n);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(QByteArray(utf8, static_cast<qsizetype>(n)), s.toUtf8());
    EXPECT_EQ(utf8[n], '\0');
    qxFree(utf8);
    char* utf8b = getUTF8Str(s);
    EXPECT_EQ(getCFStrFromBytes(utf8b), s);
    qxFree(utf8b);

    size_t wn = 0;
    char32_t* w = getStrWChars(s, &wn);
    ASSERT_NE(w, nullptr);
    // Z, five letters, a blank, the euro sign, a blank and the clef make 10.
    EXPECT_EQ(wn, 10u);  // the G clef is one 32-bit character
    EXPECT_EQ(w[9], U'\U0001D11E');
    EXPECT_EQ(w[10], U'\0');

    size_t un = 0;
    // SIZE_MAX sets no width, so only the terminator ends the text.
    char16_t* u = wcs_to_unichar(w, SIZE_MAX, &un);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(QString::fromUtf16(u, static_cast<qsizetype>(un)), s);
    EXPECT_EQ(un, 11u);  // ... and two UTF-16 units
    qxFree(u);
    qxFree(w);

    EXPECT_EQ(getStdStr(s), s.toStdString());
    EXPECT_EQ(getCFDataFromCFStr(s), s.toUtf8());
    EXPECT_EQ(getCFStrFromBytes("abcdef", 3), QStringLiteral("abc"));
    EXPECT_TRUE(getCFStrFromBytes(nullptr).isNull());
    // A null string gives null, while the empty string below gives an owned, empty text.
    EXPECT_EQ(getUTF8Str(QString()), nullptr);
    EXPECT_EQ(getStrWChars(QString()), nullptr);
    char* e = getUTF8Str(QStringLiteral(""));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    qxFree(e);
}

TEST(Memory, WideToUtf16StopsAtFieldWidthAndReplacesInvalidCharacters)
{
    // A fixed field of 4 characters without a terminator, followed by unrelated memory.
    const char32_t field[] = {U'p', U'p', U'p', U'0', U'X', U'Y', 0};
    size_t n = 0;
    // The width of 4 must stop the read before X and Y, since the field has no terminator of its
    // own.
    char16_t* u = wcs_to_unichar(field, 4, &n);
    EXPECT_EQ(QString::fromUtf16(u, static_cast<qsizetype>(n)), QStringLiteral("ppp0"));
    qxFree(u);

    // A lone surrogate and a value above 0x10FFFF are no characters; each becomes one U+FFFD, so
    // the length stays 3.
    const char32_t bad[] = {0xD800, 0x110000, U'a', 0};
    u = wcs_to_unichar(bad, SIZE_MAX, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(u[0], u'\uFFFD');
    EXPECT_EQ(u[1], u'\uFFFD');
    EXPECT_EQ(u[2], u'a');
    qxFree(u);
    EXPECT_EQ(wcs_to_unichar(nullptr), nullptr);
}

TEST(Memory, HashIsFnv1a)
{
    // Published FNV-1a 32-bit test vectors.
    EXPECT_EQ(qx_hash("", 0), 0x811c9dc5u);
    EXPECT_EQ(qx_hash("a", 1), 0xe40c292cu);
    EXPECT_EQ(qx_hash("foobar", 6), 0xbf9cf968u);
    // A null pointer hashes like empty input, whatever length is given.
    EXPECT_EQ(qx_hash(nullptr, 5), 0x811c9dc5u);
}

namespace {
// Changed inside a signal handler and read by the main thread, hence atomic.
std::atomic<int> g_signals{0};
void onSignal(int)
{
    g_signals.fetch_add(1);
}
}  // namespace

TEST(ReadNBuff, ReadsExactlyAcrossShortReadsAndSignals)
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;  // no SA_RESTART: a blocked read fails with EINTR
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    char buf[32] = {};
    // A value that the read does not return in this test, so a result that was never stored would
    // show.
    ssize_t got = -2;
    std::atomic<bool> started{false};
    std::thread reader([&] {
        started = true;
        got = readNBuff(p[0], buf, 10);
    });
    while (!started)
        std::this_thread::yield();
    ASSERT_EQ(write(p[1], "abc", 3), 3);
    g_signals = 0;
    // Counts handler runs and not signals sent, because pending signals of one kind merge into
    // one. The reader has only 3 of its 10 bytes, so its thread is still alive to receive them.
    while (g_signals < 20) {
        pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    ASSERT_EQ(write(p[1], "defg", 4), 4);
    // 3 + 4 + 5 bytes are 12; the read must stop at 10 and leave XX in the pipe for the next one.
    ASSERT_EQ(write(p[1], "hijXX", 5), 5);
    reader.join();
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::string(buf, 10), "abcdefghij");

    // End of input: the count read so far.
    close(p[1]);
    EXPECT_EQ(readNBuff(p[0], buf, 10), 2);
    close(p[0]);
    EXPECT_EQ(readNBuff(-1, buf, 10), -1);
    EXPECT_EQ(readNBuff(p[0], buf, 0), 0);
    sigaction(SIGUSR1, &old, nullptr);
}
