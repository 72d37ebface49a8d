/*
 * Implements the RC4 stream cipher. init builds the permutation from the key, and crypt passes the
 * text to blockcrypt in pieces. The permutation and both indexes carry over from call to call, so
 * decryption needs an object with the same key that has processed the same number of bytes.
 */
#include "cvl/rc4.h"

#include <utility>

namespace cvl {

RC4::RC4() { init({}); }

RC4::RC4(QByteArrayView key) { init(key); }

void RC4::init(QByteArrayView key)
{
    bitbucket.fill(0);
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<std::uint8_t>(i);
    // An empty key leaves the identity permutation shuffled by nothing but i itself.
    int j = 0;
    const qsizetype n = key.size();
    for (int i = 0; i < 256; ++i) {
        // The cast keeps key bytes above 127 from turning negative.
        const int k = n > 0 ? static_cast<std::uint8_t>(key[i % n]) : 0;
        j = (j + state[i] + k) & 0xFF;
        std::swap(state[i], state[j]);
    }
    x = 0;
    y = 0;
}

QByteArray RC4::blockcrypt(QByteArrayView text)
{
    const int n = static_cast<int>(text.size() > 255 ? 255 : text.size());
    // Slot 0 holds the length and the data starts at slot 1, which limits a block to 255 bytes.
    bitbucket[0] = static_cast<std::uint8_t>(n);
    for (int p = 1; p <= n; ++p)
        bitbucket[p] = static_cast<std::uint8_t>(text[p - 1]);
    for (int p = 1; p <= n; ++p) {
        x = (x + 1) & 0xFF;
        y = (y + state[x]) & 0xFF;
        std::swap(state[x], state[y]);
        bitbucket[p] ^= state[(state[x] + state[y]) & 0xFF];
    }
    return QByteArray(reinterpret_cast<const char*>(bitbucket.data()) + 1, n);
}

QByteArray RC4::crypt(QByteArrayView text)
{
    if (text.size() <= 255)
        return blockcrypt(text);
    QByteArray out;
    out.reserve(text.size());
    // 600 bytes are processed as 255, 255 and 90. The state runs on between the pieces, so the
    // result equals a single pass.
    for (qsizetype pos = 0; pos < text.size(); pos += 255)
        out += blockcrypt(text.sliced(pos, qMin<qsizetype>(255, text.size() - pos)));
    return out;
}

}  // namespace cvl
