#include "corvilo/plist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
