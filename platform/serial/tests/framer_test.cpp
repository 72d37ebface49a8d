/*
 * Feeds a LineFramer chunks cut at awkward places and checks the lines it returns and the
 * unfinished tail it keeps. Each row gets a new framer, so no tail reaches the next one.
 */
#include "corvilo/serial/framer.h"

#include <gtest/gtest.h>

using corvilo::serial::LineFramer;

TEST(LineFramer, SplitsModemRepliesAsTheyArrive)
{
    struct Row {
        const char* what;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        QByteArray tail;
    };
    // A run of CR and LF ends one line and yields no empty ones, even when the LF comes a chunk
    // after its CR.
    const Row rows[] = {
        {"echo and reply, CR LF", {"AT+CGMI\r\r\nHalvik\r\n\r\nOK\r\n"}, {"AT+CGMI", "Halvik", "OK"}, ""},
        {"LF only", {"+CSQ: 20,99\n\nOK\n"}, {"+CSQ: 20,99", "OK"}, ""},
        {"CR only", {"OK\rERROR\r"}, {"OK", "ERROR"}, ""},
        {"split reads", {"+CREG: 0,", "1\r", "\nO", "K\r\n"}, {"+CREG: 0,1", "OK"}, ""},
        {"CR and LF in two reads", {"OK\r", "\n"}, {"OK"}, ""},
        {"no line end yet", {"> "}, {}, "> "},
        {"unsolicited then a tail", {"\r\n+CMTI: \"SM\",3\r\n+CM"}, {"+CMTI: \"SM\",3"}, "+CM"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LineFramer f;
        QList<QByteArray> lines;
        for (const QByteArray& c : row.chunks)
            lines += f.feed(c);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(f.pending(), row.tail);
    }
}

TEST(LineFramer, AMegabyteWithoutALineEndIsDropped)
{
    LineFramer f;
    // Two such chunks exceed kMaxLine by one or two bytes, so the second feed must drop everything
    // held, and the next line starts afresh.
    const QByteArray noise(LineFramer::kMaxLine / 2 + 1, 'x');
    EXPECT_TRUE(f.feed(noise).isEmpty());
    EXPECT_TRUE(f.feed(noise).isEmpty());
    EXPECT_TRUE(f.pending().isEmpty());
    EXPECT_EQ(f.feed("OK\r\n"), QList<QByteArray>{"OK"});
}
