/*
 * Checks that property lists survive a round trip as XML and as binary, that damaged, too deep,
 * too large or expanding input is refused with an error text, and that files are written and read
 * under rules on mode, owner and type. The helpers build test input by hand, since a proper writer
 * would not produce lists that refer to themselves or expand without bound. The last tests compare
 * the module's own XML reader and writer with libplist, which serves as the reference for bytes
 * and values.
 */
#include "corvilo/plist.h"

#include "../src/plist_xml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using namespace corvilo;

namespace {

// Mixes strings, integers, a real, a boolean, bytes, a date and nested containers. Big is
// 1099511627776, past 32 bits, and the name holds a character outside ASCII.
QVariantMap sample()
{
    QVariantMap inner{{"PPP", QVariantMap{{"AuthName", "user"}, {"AuthPassword", "s3cret"}}},
                      {"Order", QVariantList{"b", "a", 3}}};
    return QVariantMap{{"Name", QString::fromUtf8("Caf\xc3\xa9")},
                       {"Count", qint64(-5)},
                       {"Big", qint64(1) << 40},
                       {"Ratio", 0.25},
                       {"On", true},
                       {"Blob", QByteArray("\x00\x01\xff", 3)},
                       {"When", QDateTime(QDate(2008, 5, 1), QTime(10, 30), Qt::UTC)},
                       {"Service", inner}};
}

// A binary list of arrays (and one string "x" for an object given no references): object i
// refers to the objects refs[i]; references and offsets four bytes wide.
QByteArray binaryList(const std::vector<std::vector<uint32_t>>& refs)
{
    QByteArray out("bplist00");
    std::vector<uint32_t> offsets;
    // Appends v with the highest byte first, as the format wants: for width 4 the shifts are 24,
    // 16, 8 and 0.
    auto be = [&](uint64_t v, int width) {
        for (int s = (width - 1) * 8; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xff));
    };
    for (const auto& r : refs) {
        // Noted before the object is written, so each offset points at its marker byte; the first
        // is 8, just behind the header.
        offsets.push_back(uint32_t(out.size()));
        if (r.empty()) {
            out.append("\x51x", 2);
            continue;
        }
        // The low four bits of the marker hold counts up to 14. The value 15 means that the count
        // follows as an integer, written here in four bytes.
        if (r.size() < 15) {
            out.append(char(0xA0 | r.size()));
        } else {
            out.append(char(0xAF));
            out.append(char(0x12));
            be(r.size(), 4);
        }
        for (uint32_t ref : r)
            be(ref, 4);
    }
    // The offset table begins right after the last object, and the trailer has to name this
    // position.
    const uint64_t table = uint64_t(out.size());
    for (uint32_t o : offsets)
        be(o, 4);
    // Starts the trailer of 32 bytes: 6 zero bytes, the widths of offsets and references (4 each),
    // then three 8-byte numbers for the object count, the index of the top object (0) and the
    // position of the table.
    out.append(QByteArray(6, '\0'));
    out.append(char(4));
    out.append(char(4));
    be(refs.size(), 8);
    be(0, 8);
    be(table, 8);
    return out;
}

// Arrays nested `levels` deep around one string.
QByteArray nestedXml(int levels)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(levels)
           + "<string>x</string>" + QByteArray("</array>").repeated(levels) + "</plist>";
}
// Array i refers only to object i + 1, and the last object is the string: two levels give {1},
// {2}, {} and so an array in an array around x.
QByteArray nestedBinary(uint32_t levels)
{
    std::vector<std::vector<uint32_t>> refs;
    for (uint32_t i = 0; i < levels; ++i)
        refs.push_back({i + 1});
    refs.push_back({});
    return binaryList(refs);
}

}  // namespace

TEST(Plist, XmlAndBinaryRoundTrip)
{
    const QVariantMap in = sample();
    // The same checks run on both forms, and parse() has to tell them apart from the bytes alone.
    for (const QByteArray& bytes : {plist::toXml(in), plist::toBinary(in)}) {
        auto out = plist::parse(bytes);
        ASSERT_TRUE(out.has_value());
        const QVariantMap m = out->toMap();
        EXPECT_EQ(m.value("Name").toString(), QString::fromUtf8("Caf\xc3\xa9"));
        EXPECT_EQ(m.value("Count").toLongLong(), -5);
        EXPECT_EQ(m.value("Big").toLongLong(), qint64(1) << 40);
        EXPECT_DOUBLE_EQ(m.value("Ratio").toDouble(), 0.25);
        EXPECT_TRUE(m.value("On").toBool());
        // The length is given because the data starts with a zero byte, where a C string would
        // end.
        EXPECT_EQ(m.value("Blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(m.value("When").toDateTime(), in.value("When").toDateTime());
        const QVariantMap svc = m.value("Service").toMap();
        EXPECT_EQ(svc.value("PPP").toMap().value("AuthPassword").toString(), "s3cret");
        EXPECT_EQ(svc.value("Order").toList().size(), 3);
    }
}

TEST(Plist, DatesUseThe2001Epoch)
{
    // The date is one day after the epoch. A reader or writer that counted from 1970 would be off
    // by 31 years, and the text written back must match to the letter.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>d</key><date>2001-01-02T00:00:00Z</date></dict></plist>";
    auto v = plist::parse(xml);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->toMap().value("d").toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(plist::toXml(*v).contains("<date>2001-01-02T00:00:00Z</date>"));
}

TEST(Plist, MalformedInputGivesAnErrorNotACrash)
{
    const QByteArray full = plist::toBinary(sample());
    // Half of a binary list lacks the trailer, from which reading starts. The last case has a
    // valid header, but a trailer full of 0xff bytes that gives counts and positions far beyond
    // its 48 bytes.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("<plist><dict><key>a</key>"),
        QByteArray("not a plist at all"),
        full.left(full.size() / 2),
        QByteArray("bplist00") + QByteArray(40, '\xff'),
    };
    for (const QByteArray& c : cases) {
        QString err;
        EXPECT_FALSE(plist::parse(c, &err).has_value()) << c.toHex().toStdString();
        // A refusal must come with a text, so callers have something to show.
        EXPECT_FALSE(err.isEmpty());
    }
}

TEST(Plist, BinaryStringsWithNulAreRefusedNotAnAbort)
{
    // Made by another writer (Python's plistlib): a NUL inside a key, inside an ASCII string
    // value, inside a UTF-16 key; and a well-formed list with a UTF-16 string.
    const char* refused[] = {
        "62706c6973743030d10102536100621001080b0f0000000000000101000000000000000300000000000000000000000000000011",
        "62706c6973743030d10102516b53780079080b0d0000000000000101000000000000000300000000000000000000000000000011",
        "62706c6973743030d1010263006b20ac00001001080b120000000000000101000000000000000300000000000000000000000000000014",
    };
    for (const char* hex : refused) {
        QString err;
        // Refused as a whole: no list with the key or value cut short at the NUL is returned.
        EXPECT_FALSE(plist::parse(QByteArray::fromHex(hex), &err).has_value()) << hex;
        EXPECT_FALSE(err.isEmpty());
    }
    // Text in UTF-16 is no ground for refusal by itself; this list must come back with its values
    // intact.
    const auto ok = plist::parse(QByteArray::fromHex(
        "62706c6973743030d201020304544e616d65526f6b6400430061006600e9a2050610015374776f080d12151e21230000000000000101"
        "000000000000000700000000000000000000000000000027"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->toMap().value("Name").toString(), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_EQ(ok->toMap().value("ok").toList().value(1).toString(), QStringLiteral("two"));
}

TEST(Plist, AtomicWriteWithModeReplacesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
    ASSERT_TRUE(plist::writeFile(path, QVariantMap{{"a", 1}}, 0600));
    // The second write goes over an existing file with other content, and what is read back below
    // must be the new list.
    ASSERT_TRUE(plist::writeFile(path, sample(), 0600));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = plist::readFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toMap().value("Count").toLongLong(), -5);
    // Only prefs.plist may remain: a temporary file used for the replacement must not stay behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    QString err;
    // Missing parent folders are not created; the write fails and says why.
    EXPECT_FALSE(plist::writeFile(dir.filePath("missing/dir/x.plist"), sample(), 0600, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(Plist, DeepOrExpandingListsAreRefusedBeforeTheyAreParsed)
{
    // Each level names the next one twice.
    const auto doubling = [](uint32_t levels) {
        // Builds levels + 1 small objects that stand for 2 to the power of levels strings once the
        // references are followed: doubling(2) is {1, 1}, {2, 2}, {}, three objects but four
        // strings.
        std::vector<std::vector<uint32_t>> objects;
        for (uint32_t i = 0; i < levels; ++i)
            objects.push_back({i + 1, i + 1});
        objects.push_back({});
        return binaryList(objects);
    };
    // Each entry goes wrong in one way. The depth limit is tried far beyond it and at 257, one
    // past it. The doubling lists are only 40 and 20 levels deep, so depth cannot be what stops
    // them: 20 levels already expand to 2097151 values from 21 objects.
    struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } refused[] = {
        {"XML 200 000 deep", nestedXml(200000), "nested deeper than 256 levels"},
        {"XML one past the limit", nestedXml(257), "nested deeper than 256 levels"},
        {"XML deep after a single-quoted '>'",
         "<plist><array x='>" + nestedXml(300) + "'></array></plist>", "nested deeper than 256 levels"},
        {"binary 200 000 deep", nestedBinary(200000), "nested deeper than 256 levels"},
        {"binary one past the limit", nestedBinary(257), "nested deeper than 256 levels"},
        {"binary that contains itself", binaryList({{0}}), "contains itself"},
        {"binary that doubles 40 times", doubling(40), "expands to more than"},
        {"binary that doubles 20 times: two million values", doubling(20), "expands to more than"},
        {"past the size cap", QByteArray(plist::kMaxFileBytes + 1, ' '), "larger than"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QString err;
        EXPECT_FALSE(plist::parse(c.bytes, &err).has_value());
        // Compares part of the message only, since some messages go on with a number.
        EXPECT_TRUE(err.contains(QLatin1String(c.error))) << err.toStdString();
    }
    // At the limit, and with tags in comments and text that do not nest, the lists are read.
    for (const QByteArray& ok : {nestedXml(256), nestedBinary(256),
                                 QByteArray("<plist><!-- ") + QByteArray("<array>").repeated(300)
                                     + " --><array><string><![CDATA[<array><array>]]></string><dict/></array></plist>"}) {
        // The comment in the third list holds 300 array tags, more than the limit of 256, so
        // counting them as nesting would refuse a list that is really shallow.
        QString err;
        const auto v = plist::parse(ok, &err);
        ASSERT_TRUE(v.has_value()) << err.toStdString();
    }
    // Shared objects within the bound are copied, not refused.
    EXPECT_TRUE(plist::parse(doubling(12)).has_value());
}

TEST(Plist, SharedFilesAreReadOnlyWhenTheyAreSafe)
{
    // Giving a file to another user needs root, so the test fails at once without it instead of
    // passing with that case left out.
    ASSERT_EQ(::geteuid(), 0u) << "files of another user are made as root";
    QTemporaryDir dir;
    const QString good = dir.filePath("good.plist");
    ASSERT_TRUE(plist::writeFile(good, QVariantMap{{"UpdateState", 2}}));
    // The second argument is the largest size accepted, in bytes; the refused file big.plist is
    // measured against the same 4096.
    const auto read = plist::readSharedFile(good, 4096);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toMap().value("UpdateState").toInt(), 2);

    const QString other = dir.filePath("other.plist");
    // A well-formed list written the same way as good.plist, so after the chown() only its owner
    // can be the ground for refusal.
    ASSERT_TRUE(plist::writeFile(other, QVariantMap{{"UpdateState", 3}}));
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    const QString link = dir.filePath("link.plist");
    // The link leads to the file that was just accepted, so the refusal concerns the link and not
    // the content.
    ASSERT_TRUE(QFile::link(good, link));
    const QString fifo = dir.filePath("fifo.plist");
    // Nobody writes to this fifo, so a reader that opened it in blocking mode would hang here
    // instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString big = dir.filePath("big.plist");
    // 5000 characters of padding exceed the limit before any markup is counted.
    ASSERT_TRUE(plist::writeFile(big, QVariantMap{{"Padding", QString(5000, 'x')}}));
    // The symbolic link text is the system's message for ELOOP, which open() gives when it is told
    // not to follow a link.
    struct {
        QString path;
        const char* error;
    } refused[] = {
        {other, "belongs to user 65534"},
        {link, "Too many levels of symbolic links"},
        {fifo, "not a regular file"},
        {big, "larger than 4096 bytes"},
        {dir.filePath("missing.plist"), "No such file"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        QString err;
        EXPECT_FALSE(plist::readSharedFile(c.path, 4096, &err).has_value());
        EXPECT_TRUE(err.contains(QLatin1String(c.error))) << err.toStdString();
    }
}

// The one-pass reader and writer must give libplist's own bytes and values, or leave the work to it.
TEST(Plist, XmlIsLibplistsOwnTextAndValues)
{
    const QTimeZone plusOne = QTimeZone(3600);
    // These texts need escaping or special care in XML: markup characters, the end mark of a CDATA
    // section, control characters, characters beyond 16 bits, a NUL in the middle and half of a
    // surrogate pair.
    const QVariantMap strings{
        {"plain", "text"},
        {"markup", "a & b < c > d \" ' ]]> end"},
        {"controls", QString::fromUtf8("tab\there\r\nline \x01 del \x7f")},
        {"unicode", QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
        {"empty", ""},
        {"nul", QString::fromUtf8("ab\0cd", 5)},
        {"lone surrogate", QString(QChar(0xd800))},
        {"k&<>", "key with markup"},
    };
    // Holds both ends of the signed 64-bit range and the unsigned maximum, which does not fit in a
    // signed value, along with narrower types that must come out as plain integers.
    const QVariantMap numbers{
        {"neg", qint64(-5)},
        {"min", std::numeric_limits<qint64>::min()},
        {"max", std::numeric_limits<qint64>::max()},
        {"int", 7},
        {"uint", 4000000000u},
        {"umax", std::numeric_limits<quint64>::max()},
        {"short", QVariant::fromValue<short>(-3)},
        {"true", true},
        {"false", false},
    };
    // Seconds counted from 2001 reach 2147483647 in January 2069, so the date in 2068 still fits
    // in 32 bits and the one in June 2069 does not.
    const QVariantList dates{
        QDateTime(QDate(2026, 1, 1), QTime(12, 34, 56, 789), plusOne),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2068, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),  // before 2001: libplist's own
        QDateTime(QDate(2069, 6, 1), QTime(0, 0), Qt::UTC),               // past 32 bits: libplist's own
        QDateTime(),
    };
    // Covers empty containers, which XML can write as a single tag, and invalid values inside
    // lists and maps, where both writers have to agree on what is left.
    const QVariantList nested{
        QVariantList{},
        QVariantMap{},
        QVariantList{QVariant(), QVariant()},
        QVariantMap{{"gone", QVariant()}},
        QStringList{"a", "b"},
        QStringList{},
        QVariantHash{{"h", 1}, {"a", "x"}},
        QVariantList{QVariantList{QVariantMap{{"deep", QVariantList{"x"}}}}},
        QVariant(),
    };
    const QVariant values[] = {
        strings, numbers, dates, nested,
        QVariantList{strings, numbers, dates, nested},
        QVariantMap{{"real", 0.25}, {"text", "with a real beside"}},  // reals: libplist's own
        QVariantMap{{"zero", -0.0}},
        QVariantMap{{"data", QByteArray("\x00\x01", 2)}},
        QVariant("a lone string"),
        QVariant(qint64(42)),
        QVariantList{QVariantList{QVariantList{}}},
    };
    for (const QVariant& v : values) {
        const QByteArray ours = plist::toXml(v);
        const QByteArray theirs = plist::detail::toXmlThroughLibplist(v);
        // Byte for byte, including indentation and key order, so it makes no difference to a file
        // which of the two ways wrote it.
        EXPECT_EQ(ours, theirs);
        const auto read = plist::parse(ours);
        const auto libRead = plist::detail::parseThroughLibplist(ours);
        ASSERT_TRUE(read.has_value() && libRead.has_value()) << ours.toStdString();
        EXPECT_TRUE(plist::detail::sameValue(*read, *libRead)) << ours.toStdString();
        // Writing the value just read must give the same text again, so reading and saving a list
        // does not change it.
        EXPECT_EQ(plist::toXml(*read), ours);
    }
    // The common values take the one-pass way both ways.
    for (const QVariant& v : {QVariant(strings), QVariant(numbers), QVariant(dates.mid(0, 3)), QVariant(nested)}) {
        // The comparison above would also pass if all the work were left to libplist. This loop
        // calls the one-pass writer and reader directly and requires both to accept the values; of
        // the dates it takes the first three, since the others are out of range or invalid.
        QByteArray plain;
        ASSERT_TRUE(plist::detail::writePlainXml(v, &plain));
        EXPECT_TRUE(plist::detail::readPlainXml(plain).has_value()) << plain.toStdString();
    }
}

TEST(Plist, XmlInOtherFormsReadsAsLibplistReadsIt)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    // No expected values are written down here, because libplist's answer decides, even for odd
    // forms such as 010 or a date on 30 February. One literal is split after \x01 because the b
    // behind it is a hex digit and would be taken into the escape.
    const char* bodies[] = {
        "<dict><key>a</key><string>1</string><key>a</key><string>2</string></dict>",
        "<string>&quot;&apos;&#65;&#x42;</string>",
        "<string/>",
        "<string><![CDATA[x<y]]></string>",
        "<integer>007</integer>",
        "<integer>010</integer>",
        "<integer>-08</integer>",
        "<integer>0x1f</integer>",
        "<integer> 5 </integer>",
        "<integer>+5</integer>",
        "<integer>-0</integer>",
        "<integer>18446744073709551615</integer>",
        "<integer>-9223372036854775808</integer>",
        "<integer>9223372036854775808</integer>",
        "<date>2026-02-28T10:00:00Z</date>",
        "<date>2026-02-30T10:00:00Z</date>",
        "<date>2026-01-01T10:00:00</date>",
        "<date>1970-01-01T00:00:00Z</date>",
        "<date>2068-12-31T23:59:59Z</date>",
        "<!-- a comment --><array>\r\n <string>q</string>\r\n</array>",
        "<array>\n\t<true/>\n\t<false/>\n\t<real>0.5</real>\n</array>",
        "<dict>\n\t<key>k</key>\n\t<dict/>\n\t<key>l</key>\n\t<array/>\n</dict>",
        "<string>a\x01" "b\tc\rd</string>",
        "<string>bad \xff\xfe utf-8</string>",
    };
    for (const char* body : bodies) {
        // Each body is tried with the usual ending, without line breaks around the closing tag,
        // and with the plist element left open.
        for (const QByteArray& text : {head + body + "\n</plist>\n", head + body + "</plist>", head + body}) {
            const auto ours = plist::parse(text);
            const auto theirs = plist::detail::parseThroughLibplist(text);
            // Both readers must accept or both must refuse. The test ends here on a difference, so
            // theirs holds a value whenever ours does below.
            ASSERT_EQ(ours.has_value(), theirs.has_value()) << text.toStdString();
            if (ours) {
                EXPECT_TRUE(plist::detail::sameValue(*ours, *theirs)) << text.toStdString();
            }
        }
    }
}
