/*
 * Enciphers and deciphers database texts with AES-128, one 16-byte block at a time, and wraps the
 * result in Base64 so that it can be stored as text. Crypt does the wrapping, cutting and filling
 * up, while AesBlockCipher changes single blocks in place through OpenSSL. Both directions share
 * cryptString, where mode 0 enciphers and mode 1 undoes the same steps in reverse order.
 */
#include "cvl/dbcrypt.h"

#include "cvl/dbsettings.h"
#include "cvl/yieldpoint.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cvl {

struct AesBlockCipher::Contexts {
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
    // OpenSSL accepts null here, so a pair is released properly even when making the second
    // context threw.
    ~Contexts()
    {
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
    }
};

namespace {

EVP_CIPHER_CTX* makeContext(const AesBlockCipher::Block& key, int enc)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding must be off: with it on, OpenSSL holds back the last block when deciphering, and
    // runBlock would not get its 16 bytes.
    if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        throw std::runtime_error("AES-128 is not available");
    }
    return ctx;
}

void runBlock(EVP_CIPHER_CTX* ctx, std::uint8_t* block)
{
    std::uint8_t out[32];
    int length = 0;
    if (EVP_CipherUpdate(ctx, out, &length, block, 16) != 1 || length != 16)
        throw std::runtime_error("AES block operation failed");
    std::memcpy(block, out, 16);
}

}  // namespace

AesBlockCipher::AesBlockCipher() : AesBlockCipher(Block{}) {}

AesBlockCipher::AesBlockCipher(const Block& key) : m_contexts(std::make_unique<Contexts>())
{
    m_contexts->encrypt = makeContext(key, 1);
    m_contexts->decrypt = makeContext(key, 0);
}

// Defined here because unique_ptr needs the complete Contexts type to delete it.
AesBlockCipher::~AesBlockCipher() = default;

void AesBlockCipher::Encrypt(std::uint8_t* block) const { runBlock(m_contexts->encrypt, block); }
void AesBlockCipher::Decrypt(std::uint8_t* block) const { runBlock(m_contexts->decrypt, block); }

Crypt::Crypt() : key(20, '\0'), cryptObj(std::make_shared<AesBlockCipher>())
{
    const QByteArray text = OperatorDatabaseSettings::cipherKey().toUtf8().left(key.size() - 1);
    std::memcpy(key.data(), text.constData(), static_cast<size_t>(text.size()));
}

QString Crypt::encrypt(const QString& text) { return QString::fromUtf8(cryptString(0, text.toUtf8())); }

QString Crypt::decrypt(const QString& text) { return QString::fromUtf8(cryptString(1, text.toUtf8())); }

QByteArray Crypt::cryptString(int mode, const QByteArray& input)
{
    if (dontCryptNow)
        return input;
    QByteArray text = input;
    // This inner Base64 leaves no zero bytes in the text, which is what lets deciphering strip the
    // filling zeros without losing content.
    if (mode == 0)
        text = text.toBase64();
    else if (mode == 1)
        text = QByteArray::fromBase64(text);

    QByteArray result;
    if (!text.isEmpty()) {
        // Rounds up to whole blocks: 13 bytes become 20 Base64 characters, so (20 - 1) / 16 + 1 =
        // 2 pieces, 32 bytes enciphered and 44 characters after the outer Base64.
        const qsizetype pieces = (text.size() - 1) / 16 + 1;
        result.reserve(pieces * 16);
        std::uint8_t block[20] = {};
        for (qsizetype i = 0; i < pieces; ++i) {
            // A short last piece goes over zeros; deciphering drops them again below.
            std::memset(block, 0, sizeof block);
            const qsizetype length = std::min<qsizetype>(16, text.size() - 16 * i);
            std::memcpy(block, text.constData() + 16 * i, static_cast<size_t>(length));
            if (mode == 0)
                cryptObj->Encrypt(block);
            else
                cryptObj->Decrypt(block);
            result.append(reinterpret_cast<const char*>(block), 16);
            CooperativeThreads::yieldPoint();
        }
    }

    if (mode == 0) {
        result = result.toBase64();
    } else if (mode == 1) {
        while (result.endsWith('\0'))
            result.chop(1);
        result = QByteArray::fromBase64(result);
    }
    return result;
}

}  // namespace cvl
