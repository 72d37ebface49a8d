// The appcast reader: complete items only, newest version above the installed one.
#include "QXUpdateFramework/QXAppcast.h"

#include <gtest/gtest.h>

namespace {

// The defaults make a complete item, so a test spoils one by overriding a single value, spelling
// out the arguments before it.
QByteArray item(const char* version, const char* url = "https://u.example/p.deb", const char* length = "10",
                const char* sha = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
                const char* sig = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==")
{
    return QByteArray("<item><title>") + version + "</title><enclosure url=\"" + url + "\" length=\"" + length
           + "\" cv:version=\"" + version + "\" cv:sha256=\"" + sha + "\" cv:edSignature=\"" + sig + "\"/></item>";
}

QByteArray feed(const QByteArray& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:cv=\"http://corvilo.org/appcast\"><channel>" + items
           + "</channel></rss>";
}

}  // namespace

TEST(Appcast, CompleteItemsAndTheNewestAboveTheInstalledVersion)
{
    // 1.2, 1.10 and 0.9 are complete. The four spoiled items carry higher versions, 2.0 to 5.0, so
    // one that slipped through would change the count and also win as the newest.
    const auto items = parseAppcast(feed(item("1.2") + item("1.10") + item("0.9") + item("2.0", "relative.deb")
                                         + item("3.0", "https://u.example/p.deb", "0") + item("4.0", "https://x/p", "5", "abcd")
                                         + item("5.0", "https://x/p", "5", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", "c2hvcnQ=")));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u) << "relative address, no length, short checksum and short signature are skipped";
    EXPECT_EQ(items->at(0).length, 10);
    EXPECT_EQ(items->at(0).sha256.size(), 32);
    EXPECT_EQ(items->at(0).signature.size(), 64);
    // Version parts compare as numbers: 10 is above 2, so 1.10 beats 1.2, which plain text order
    // would reverse.
    EXPECT_EQ(newestItemAbove(*items, QStringLiteral("1.0"))->version, QStringLiteral("1.10"));
    EXPECT_EQ(newestItemAbove(*items, QStringLiteral("1.2"))->version, QStringLiteral("1.10"));
    // The installed version itself is not above itself, so an equal version yields no item.
    EXPECT_FALSE(newestItemAbove(*items, QStringLiteral("1.10")));
    EXPECT_FALSE(newestItemAbove(*items, QStringLiteral("7")));

    QString error;
    EXPECT_FALSE(parseAppcast("<rss><channel><item>", &error));
    EXPECT_FALSE(error.isEmpty());
    // A channel without items is a readable feed with an empty list, unlike broken XML, which
    // yields no list and sets the error.
    EXPECT_TRUE(parseAppcast(feed(""))->empty());
}
