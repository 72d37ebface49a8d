// The configurator's RC4 stream cipher: a text key, data in blocks of at most 255 bytes,
// and one keystream per object that continues from call to call.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace cvl {

class RC4 {
public:
    RC4();                                 // keyed with the empty text
    explicit RC4(QByteArrayView key);
    virtual ~RC4() = default;

    // Keys the cipher anew and restarts its keystream.
    void init(QByteArrayView key);
    // Enciphers or deciphers (the same operation); the keystream continues.
    QByteArray crypt(QByteArrayView text);
    // One block of at most 255 bytes (longer input is cut to 255).
    QByteArray blockcrypt(QByteArrayView text);

protected:
    int x = 0;
    int y = 0;
    std::array<std::uint8_t, 256> bitbucket{};
    std::array<std::uint8_t, 256> state{};
};

}  // namespace cvl
