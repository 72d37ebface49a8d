// The stored-string cipher of the operator database: Base64 around AES applied to 16-byte pieces
// of the Base64 text, each piece on its own (no chaining).
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace cvl {

// One AES-128 key, enciphering and deciphering single 16-byte blocks in place.
class AesBlockCipher {
public:
    using Block = std::array<std::uint8_t, 16>;
    // The key state of a new cipher object: sixteen zero bytes.
    AesBlockCipher();
    explicit AesBlockCipher(const Block& key);
    ~AesBlockCipher();
    AesBlockCipher(const AesBlockCipher&) = delete;
    AesBlockCipher& operator=(const AesBlockCipher&) = delete;

    void Encrypt(std::uint8_t* block) const;
    void Decrypt(std::uint8_t* block) const;

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
};

class Crypt {
public:
    // Keeps the key text of OperatorDatabaseSettings::cipherKey() in `key`; loads no key.
    Crypt();
    virtual ~Crypt() = default;

    virtual QString encrypt(const QString& text);
    virtual QString decrypt(const QString& text);
    // Mode 0 enciphers (Base64, blocks, Base64), mode 1 deciphers (decode, blocks, decode);
    // any other mode deciphers the blocks of the bytes as they are. The result's bytes are UTF-8.
    virtual QByteArray cryptString(int mode, const QByteArray& text);

    QByteArray key;  // 20 bytes: the key text, a zero byte, zero padding
    std::shared_ptr<AesBlockCipher> cryptObj;
    bool dontCryptNow = false;
};

}  // namespace cvl
