/*
 * Checks the encipherment of database texts against a separate computation with OpenSSL, then how
 * DBCommunicator decides from the magic table whether a file's texts are enciphered. The Crypt
 * tests need no database. The MarkerTest cases build small files in a temporary folder through a
 * fixture and open them again through RealSQLDB. They share GlobalDBProperties::cryptObj, which
 * has to be set while texts of an enciphered file are decoded.
 */
#include "cvl/dbcommunicator.h"
#include "cvl/dbcrypt.h"
#include "cvl/dbsettings.h"
#include "cvl/modulutils.h"
#include "operatordb_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace cvl;
using cvl::testing::OperatorDbFixture;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The stored form worked out directly: Base64, zero-padded 16-byte pieces through AES-128-ECB under
// the all-zero key, Base64.
QByteArray storedFormByHand(const QByteArray& plain)
{
    QByteArray b = plain.toBase64();
    while (b.size() % 16)
        b.append('\0');
    // EVP_EncryptUpdate may ask for room of up to one block beyond the input length, hence the 16
    // spare bytes; truncate cuts the buffer to what was really written.
    QByteArray out(b.size() + 16, '\0');
    const unsigned char key[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // The input is already a whole number of 16-byte blocks. With padding off, EVP_EncryptUpdate
    // delivers the complete output and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(b.constData()), static_cast<int>(b.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n);
    return out.toBase64();
}

TEST(AesBlockCipher, MatchesTheStandardExample)
{
    AesBlockCipher::Block key{};
    const QByteArray k = hex("000102030405060708090a0b0c0d0e0f");
    std::copy(k.begin(), k.end(), key.begin());
    AesBlockCipher aes(key);
    QByteArray block = hex("00112233445566778899aabbccddeeff");
    // Encrypt and Decrypt work in place on one 16-byte block, so the second call has to restore
    // the starting bytes in the same buffer.
    aes.Encrypt(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(block.toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    aes.Decrypt(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(block.toHex(), QByteArray("00112233445566778899aabbccddeeff"));
}

TEST(Crypt, StoredFormAndItsLength)
{
    Crypt crypt;
    struct Case {
        int bytes;
        int stored;
    };
    // The sizes sit on both sides of the steps in stored length. 12 bytes make 16 Base64
    // characters, one block, and 24 characters when that block is encoded again. 13 bytes make 20
    // characters, padded to 32, and so 44. 25 bytes make 36, padded to 48, and so 64.
    for (const Case& c : {Case{1, 24}, Case{12, 24}, Case{13, 44}, Case{24, 44}, Case{25, 64}, Case{36, 64}}) {
        const QByteArray plain(c.bytes, 'q');
        const QByteArray stored = crypt.cryptString(0, plain);
        EXPECT_EQ(stored.size(), c.stored) << c.bytes << " bytes";
        EXPECT_EQ(stored, storedFormByHand(plain)) << c.bytes << " bytes";
    }
    EXPECT_EQ(crypt.encrypt(QStringLiteral("gprs")), QString::fromLatin1(storedFormByHand("gprs")));
    // The same value always gives the same stored text.
    EXPECT_EQ(crypt.encrypt(QStringLiteral("web.brennvik.de")), Crypt().encrypt(QStringLiteral("web.brennvik.de")));
}

TEST(Crypt, RoundTripsUtf8OfEveryLength)
{
    Crypt crypt;
    const QStringList alphabet{"a", "Z", "9", " ", "é", "€", "😀", "#", "+", "/", "=", "\t"};
    for (int bytes = 0; bytes <= 100; ++bytes) {
        // A text of exactly `bytes` UTF-8 bytes, with multi-byte characters where they fit.
        QString text;
        // A character that would overshoot is replaced by the one-byte "a", so the length always
        // lands on the target. For 5 bytes the first four characters take one byte each, the
        // two-byte "é" no longer fits, and "a" fills the last place.
        for (int i = 0; text.toUtf8().size() < bytes; ++i) {
            const QString& next = alphabet[i % alphabet.size()];
            text += text.toUtf8().size() + next.toUtf8().size() <= bytes ? next : QStringLiteral("a");
        }
        ASSERT_EQ(text.toUtf8().size(), bytes);
        const QString stored = crypt.encrypt(text);
        EXPECT_EQ(crypt.decrypt(stored), text) << bytes << " bytes";
        EXPECT_EQ(crypt.cryptString(1, stored.toUtf8()), text.toUtf8()) << bytes << " bytes";
    }
    EXPECT_EQ(crypt.encrypt(QString()), QString());
    EXPECT_EQ(crypt.decrypt(QString()), QString());
}

TEST(Crypt, OtherModesDecipherTheRawPieces)
{
    Crypt crypt;
    const QByteArray plain = "internet.brennvik.de";  // 28 Base64 characters: two pieces
    // Mode 0 returns Base64 text; decoding it gives the raw cipher blocks that the other modes
    // take as input.
    const QByteArray blocks = QByteArray::fromBase64(crypt.cryptString(0, plain));
    ASSERT_EQ(blocks.size(), 32);
    QByteArray expected = plain.toBase64();
    // The 20 bytes of plain text make 28 Base64 characters, and 4 zero bytes fill the second piece
    // up to 32. Modes 2 and -1 stop after deciphering, so both the padding and the inner Base64
    // are still there.
    expected.append(32 - expected.size(), '\0');
    EXPECT_EQ(crypt.cryptString(2, blocks), expected);
    EXPECT_EQ(crypt.cryptString(-1, blocks), expected);
    EXPECT_EQ(crypt.cryptString(2, QByteArray()), QByteArray());

    // Input not in stored form gives whatever the steps make, and nothing breaks.
    for (const char* odd : {"not base64 at all!", "QUJD", "////", "====", "a"})
        crypt.cryptString(1, odd);

    // With this flag set, both directions hand their input back unchanged.
    crypt.dontCryptNow = true;
    EXPECT_EQ(crypt.cryptString(0, "web"), QByteArray("web"));
    EXPECT_EQ(crypt.cryptString(1, "web"), QByteArray("web"));
}

TEST(Crypt, KeyTextIsASettingAndIsNeverLoaded)
{
    ::unsetenv("CVL_DB_CIPHER_KEY");
    const Crypt plain;
    // The key field is 20 bytes long: 16 characters of key text followed by four zero bytes.
    EXPECT_EQ(plain.key, QByteArray("hetrumpalodsikev") + QByteArray(4, '\0'));
    ::setenv("CVL_DB_CIPHER_KEY", "anotherkeytext12", 1);
    Crypt other;
    ::unsetenv("CVL_DB_CIPHER_KEY");
    // The variable is already gone at this point, so the object must have taken the key text while
    // it was constructed.
    EXPECT_EQ(other.key.size(), 20);
    EXPECT_TRUE(other.key.startsWith("anotherkeytext12\0"));
    // Two objects with different key texts give the same stored form, which shows that the text in
    // key has no part in the enciphering.
    EXPECT_EQ(other.encrypt(QStringLiteral("gprs")), Crypt().encrypt(QStringLiteral("gprs")));
}

// Gives each test its own folder for database files and a fresh Crypt in the global that
// DBCommunicator uses for enciphered files. TearDown clears that global so that it does not reach
// the next test.
class MarkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
    }
    void TearDown() override { GlobalDBProperties::cryptObj.reset(); }

    // Each call makes a new connection and opens it before handing it over, because the
    // DBCommunicator constructor reads the marker through it at once.
    std::shared_ptr<RealSQLDB> open(const QString& file)
    {
        auto db = std::make_shared<RealSQLDB>(file, QStringLiteral("test"), OperatorDatabaseSettings::userName(),
                                              OperatorDatabaseSettings::password());
        db->connect();
        return db;
    }

    QTemporaryDir dir;
};

TEST_F(MarkerTest, MarkerRowDecidesWhetherTextsAreEnciphered)
{
    using Rows = std::vector<std::pair<int, const char*>>;
    struct Case {
        Rows rows;
        bool crypted;
    };
    // Only rows with id 1 count. The comparison ignores case but not a trailing space, and of
    // several rows with id 1 the last one decides. Without such a row the file is taken as plain.
    const Case cases[] = {
        {{{1, "abrakadabra"}}, false},
        {{{1, "ABRAKADABRA"}}, false},
        {{{1, ""}}, true},
        {{{1, "abrakadabra "}}, true},
        {{{1, "enciphered"}}, true},
        {{}, false},
        {{{2, "enciphered"}}, false},
        {{{1, "enciphered"}, {1, "abrakadabra"}}, false},
        {{{1, "abrakadabra"}, {1, "enciphered"}}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("m%1.db").arg(n++));
        {
            // The inner block ends the fixture's life before the same file is opened for reading.
            OperatorDbFixture fixture(file);
            for (const auto& [id, word] : c.rows)
                fixture.addMagic(id, QString::fromUtf8(word));
        }
        DBCommunicator comm(open(file));
        EXPECT_EQ(comm.databaseCrypted, c.crypted) << "case " << n;
    }
}

TEST_F(MarkerTest, MissingMarkerTableLeavesTheConstructor)
{
    const QString file = dir.filePath(QStringLiteral("nomagic.db"));
    {
        OperatorDbFixture fixture(file);
        fixture.exec(QStringLiteral("DROP TABLE magic;"));
    }
    try {
        DBCommunicator comm(open(file));
        FAIL() << "no exception";
    } catch (const DBException& e) {
        // A missing table is reported with number 0, so the table can only be recognised from the
        // message text.
        EXPECT_EQ(e.ErrorNumber, 0);
        EXPECT_TRUE(e.Message.contains(QStringLiteral("magic"))) << e.Message.toStdString();
    }
}

TEST_F(MarkerTest, PlainFilePassesTextsThrough)
{
    const QString file = dir.filePath(QStringLiteral("plain.db"));
    {
        OperatorDbFixture fixture(file);
        OperatorDbFixture::fillStandard(fixture);
    }
    DBCommunicator comm(open(file));
    ASSERT_FALSE(comm.databaseCrypted);
    // This text has the form of an enciphered value but lies outside an enciphered file. It must
    // come back unchanged, since decodeDBStr goes by databaseCrypted and not by the look of the
    // text.
    const QString lookalike = Crypt().encrypt(QStringLiteral("gprs"));
    EXPECT_EQ(comm.decodeDBStr(lookalike), lookalike);
    EXPECT_EQ(comm.encodeDBStr(QStringLiteral("gprs")), QStringLiteral("gprs"));
    GlobalDBProperties::cryptObj.reset();  // not needed for a plain file
    EXPECT_EQ(comm.decodeDBStr(QStringLiteral("Brennvik")), QStringLiteral("Brennvik"));
}

TEST_F(MarkerTest, EncipheredFileIsFoundThroughTheEncipheredLiteral)
{
    const QString file = dir.filePath(QStringLiteral("crypted.db"));
    {
        OperatorDbFixture fixture(file, true);
        OperatorDbFixture::fillStandard(fixture);
    }
    DBCommunicator comm(open(file));
    ASSERT_TRUE(comm.databaseCrypted);
    // The search word is enciphered before it goes into the statement. This finds rows only
    // because equal texts always have equal stored forms, so that SQL can compare them without
    // deciphering.
    const QString gprs = comm.encodeDBStr(QStringLiteral("gprs"));
    EXPECT_NE(gprs, QStringLiteral("gprs"));

    const QStringList lines = comm.db->getLinesFromTable(
        QStringLiteral("SELECT N22, N2, N25, N15 FROM settings WHERE N13=1 AND N23=\"") + gprs +
        QStringLiteral("\";"));
    ASSERT_EQ(lines.size(), 1);
    // Base64 has no '#' among its characters, so the enciphered values cannot disturb the split
    // into columns.
    const QStringList fields = lines.first().split(u'#');
    EXPECT_EQ(comm.decodeDBStr(fields[0]), QStringLiteral("Brennvik Web"));
    EXPECT_EQ(comm.decodeDBStr(fields[1]), QStringLiteral("web.brennvik.de"));
    EXPECT_EQ(fields[2], QStringLiteral("false")) << "the flags stay plain";
    EXPECT_EQ(comm.decodeDBStr(fields[3]), QStringLiteral("real"));
    EXPECT_EQ(comm.db->getLinesFromTable(QStringLiteral("SELECT count(*) FROM settings WHERE N13=1 AND N23=\"gprs\";")),
              QStringList{"0"})
        << "the plain literal finds nothing";

    // The cipher object is looked up at each decoding and not kept by comm, so removing the global
    // makes the next call throw.
    GlobalDBProperties::cryptObj.reset();
    EXPECT_THROW(comm.decodeDBStr(fields[0]), NilObjectException);
}

TEST(DBCommunicator, String2Boolean)
{
    // Only the word "true" counts, in any mix of cases; surrounding spaces are not trimmed and "1"
    // or "yes" mean false.
    for (const char* yes : {"true", "TRUE", "True", "tRuE"})
        EXPECT_TRUE(DBCommunicator::string2boolean(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"1", "yes", "", " true", "true ", "false"})
        EXPECT_FALSE(DBCommunicator::string2boolean(QString::fromUtf8(no))) << no;
}

}  // namespace
