#include "corvilo/plist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvilo;

namespace {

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
    auto be = [&](uint64_t v, int width) {
        for (int s = (width - 1) * 8; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xff));
    };
    for (const auto& r : refs) {
        offsets.push_back(uint32_t(out.size()));
        if (r.empty()) {
            out.append("\x51x", 2);
            continue;
        }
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
    const uint64_t table = uint64_t(out.size());
    for (uint32_t o : offsets)
        be(o, 4);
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
    for (const QByteArray& bytes : {plist::toXml(in), plist::toBinary(in)}) {
        auto out = plist::parse(bytes);
        ASSERT_TRUE(out.has_value());
        const QVariantMap m = out->toMap();
        EXPECT_EQ(m.value("Name").toString(), QString::fromUtf8("Caf\xc3\xa9"));
        EXPECT_EQ(m.value("Count").toLongLong(), -5);
        EXPECT_EQ(m.value("Big").toLongLong(), qint64(1) << 40);
        EXPECT_DOUBLE_EQ(m.value("Ratio").toDouble(), 0.25);
        EXPECT_TRUE(m.value("On").toBool());
        EXPECT_EQ(m.value("Blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(m.value("When").toDateTime(), in.value("When").toDateTime());
        const QVariantMap svc = m.value("Service").toMap();
        EXPECT_EQ(svc.value("PPP").toMap().value("AuthPassword").toString(), "s3cret");
        EXPECT_EQ(svc.value("Order").toList().size(), 3);
    }
}

TEST(Plist, DatesUseThe2001Epoch)
{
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
        EXPECT_FALSE(plist::parse(QByteArray::fromHex(hex), &err).has_value()) << hex;
        EXPECT_FALSE(err.isEmpty());
    }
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
    ASSERT_TRUE(plist::writeFile(path, sample(), 0600));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = plist::readFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toMap().value("Count").toLongLong(), -5);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    QString err;
    EXPECT_FALSE(plist::writeFile(dir.filePath("missing/dir/x.plist"), sample(), 0600, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(Plist, DeepOrExpandingListsAreRefusedBeforeTheyAreParsed)
{
    std::vector<std::vector<uint32_t>> doubling;  // each level names the next one twice
    for (uint32_t i = 0; i < 40; ++i)
        doubling.push_back({i + 1, i + 1});
    doubling.push_back({});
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
        {"binary that doubles 40 times", binaryList(doubling), "expands to more than"},
        {"past the size cap", QByteArray(plist::kMaxFileBytes + 1, ' '), "larger than"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QString err;
        EXPECT_FALSE(plist::parse(c.bytes, &err).has_value());
        EXPECT_TRUE(err.contains(QLatin1String(c.error))) << err.toStdString();
    }
    // At the limit, and with tags in comments and text that do not nest, the lists are read.
    for (const QByteArray& ok : {nestedXml(256), nestedBinary(256),
                                 QByteArray("<plist><!-- ") + QByteArray("<array>").repeated(300)
                                     + " --><array><string><![CDATA[<array><array>]]></string><dict/></array></plist>"}) {
        QString err;
        const auto v = plist::parse(ok, &err);
        ASSERT_TRUE(v.has_value()) << err.toStdString();
    }
    std::vector<std::vector<uint32_t>> shared;  // shared objects within the bound are copied, not refused
    for (uint32_t i = 0; i < 12; ++i)
        shared.push_back({i + 1, i + 1});
    shared.push_back({});
    EXPECT_TRUE(plist::parse(binaryList(shared)).has_value());
}

TEST(Plist, SharedFilesAreReadOnlyWhenTheyAreSafe)
{
    ASSERT_EQ(::geteuid(), 0u) << "files of another user are made as root";
    QTemporaryDir dir;
    const QString good = dir.filePath("good.plist");
    ASSERT_TRUE(plist::writeFile(good, QVariantMap{{"UpdateState", 2}}));
    const auto read = plist::readSharedFile(good, 4096);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toMap().value("UpdateState").toInt(), 2);

    const QString other = dir.filePath("other.plist");
    ASSERT_TRUE(plist::writeFile(other, QVariantMap{{"UpdateState", 3}}));
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    const QString link = dir.filePath("link.plist");
    ASSERT_TRUE(QFile::link(good, link));
    const QString fifo = dir.filePath("fifo.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString big = dir.filePath("big.plist");
    ASSERT_TRUE(plist::writeFile(big, QVariantMap{{"Padding", QString(5000, 'x')}}));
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
