// libcrypto is loaded with the first enciphered read or write, not with the library: this
// program links nothing else that would load it.
#include "QXRegistrationCore/QXRegistry.h"
#include "QXRegistrationCore/QXSecureStream.h"

#include <testsupport/mapped.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

TEST(CipherLoad, LibcryptoLoadsWithTheFirstEncipheredWrite)
{
    ASSERT_FALSE(testsupport::isMapped("/libcrypto.so"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/corvilo/corvilo.rep");
    const QXRegistryKeyCallback key = [] { return QByteArray("qobtemdarfipwuhz"); };

    // A store that does not exist yet opens without deciphering anything.
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, key);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles")));
    EXPECT_FALSE(testsupport::isMapped("/libcrypto.so"));

    ASSERT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_"), QStringLiteral("Home")));
    EXPECT_TRUE(testsupport::isMapped("/libcrypto.so"));
    ASSERT_EQ(qxRegistryClose(h), 0);

    h = qxRegistryCreateWithAbsolutePath(path, key);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_")).toString(),
              QStringLiteral("Home"));
    ASSERT_EQ(qxRegistryClose(h), 0);

    // The secure stream uses the same loaded library.
    const std::uint8_t code[kQXSecureCodeLength] = {1, 2, 3};
    const QByteArray text("the stream's text");
    std::vector<unsigned char> sealed(qxAdvancedWriteStreamGetSize(std::size_t(text.size())));
    QXAdvancedStreamRef w = qxSecureWriteStreamCreateWithBuff(sealed.data(), sealed.size(), code);
    ASSERT_TRUE(qxAdvancedStreamOpen(w));
    EXPECT_EQ(qxAdvancedWriteStreamWrite(w, text.constData(), std::size_t(text.size())), text.size());
    EXPECT_TRUE(qxAdvancedStreamClose(w));
    qxAdvancedStreamRelease(w);
    QXAdvancedStreamRef r = qxSecureReadStreamCreateWithBuff(sealed.data(), sealed.size(), code);
    ASSERT_TRUE(qxAdvancedStreamOpen(r));
    QByteArray back(text.size(), '\0');
    EXPECT_EQ(qxAdvancedReadStreamRead(r, back.data(), std::size_t(back.size())), text.size());
    EXPECT_EQ(back, text);
    qxAdvancedStreamRelease(r);
}
