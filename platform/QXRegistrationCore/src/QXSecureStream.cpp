/*
 * Seals a text under a caller's code into one memory buffer and opens it again, with AES-256-GCM
 * and a key derived by PBKDF2. The buffer holds a 32-byte header (magic, salt, nonce), the
 * ciphertext and a 16-byte tag. A stream is created, opened, used, closed and released, in that
 * order. Writing enciphers straight into the caller's buffer, and the tag goes in only at close.
 * Reading deciphers and verifies the whole text at open, so later reads just copy from memory.
 */
#include "QXRegistrationCore/QXSecureStream.h"

#include "corvilo/libcrypto.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kMagic[4] = {'Q', 'X', 'S', '1'};
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// 4 + 16 + 12 = 32: the salt starts at byte 4, the nonce at 20 and the text at 32.
constexpr std::size_t kHeaderLen = sizeof kMagic + kSaltLen + kNonceLen;
// Not stored in the header, so changing it makes buffers sealed earlier underivable.
constexpr int kIterations = 100000;

using corvilo::libcrypto::Functions;

// The code goes in with its fixed length, not as a C string, so zero bytes inside it count.
bool deriveKey(const Functions& f, const std::uint8_t* code, const unsigned char* salt, unsigned char out[32])
{
    return f.PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(code), int(kQXSecureCodeLength), salt, int(kSaltLen),
                               kIterations, f.EVP_sha256(), 32, out) == 1;
}

// No context when libcrypto cannot be loaded.
struct Cipher {
    // Must stay declared before ctx, whose initialiser reads it.
    const Functions* f = corvilo::libcrypto::functions();
    EVP_CIPHER_CTX* ctx = f ? f->EVP_CIPHER_CTX_new() : nullptr;
    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    ~Cipher()
    {
        if (f)
            f->EVP_CIPHER_CTX_free(ctx);
    }
};

}  // namespace

// Borrows the caller's buffer through out or in, so that buffer must outlive the stream's use; the
// code is copied and owned.
struct QXAdvancedStream {
    bool writing = false;
    bool open = false;
    std::uint8_t code[kQXSecureCodeLength];
    // Write side.
    unsigned char* out = nullptr;
    std::size_t size = 0;
    std::size_t written = 0;
    Cipher cipher;
    // Read side.
    const unsigned char* in = nullptr;
    std::vector<unsigned char> plain;
    std::size_t readPos = 0;
};

// GCM text is as long as its plaintext, so the overhead is a constant 48 bytes: 10 bytes of text
// need 58.
std::size_t qxAdvancedWriteStreamGetSize(std::size_t plainLength) { return kHeaderLen + plainLength + kTagLen; }

// Reads kQXSecureCodeLength bytes from code. The buffer stays untouched until open, which also
// reports a missing libcrypto or too small a size.
QXAdvancedStreamRef qxSecureWriteStreamCreateWithBuff(void* buffer, std::size_t size, const std::uint8_t* code)
{
    if (!buffer || !code)
        return nullptr;
    auto* s = new QXAdvancedStream;
    s->writing = true;
    s->out = static_cast<unsigned char*>(buffer);
    s->size = size;
    std::memcpy(s->code, code, sizeof s->code);
    return s;
}

QXAdvancedStreamRef qxSecureReadStreamCreateWithBuff(const void* buffer, std::size_t size, const std::uint8_t* code)
{
    if (!buffer || !code)
        return nullptr;
    auto* s = new QXAdvancedStream;
    s->in = static_cast<const unsigned char*>(buffer);
    s->size = size;
    std::memcpy(s->code, code, sizeof s->code);
    return s;
}

bool qxAdvancedStreamOpen(QXAdvancedStreamRef s)
{
    if (!s || s->open || !s->cipher.ctx)
        return false;
    const Functions& f = *s->cipher.f;
    unsigned char key[32];
    if (s->writing) {
        if (s->size < kHeaderLen + kTagLen)
            return false;
        std::memcpy(s->out, kMagic, sizeof kMagic);
        unsigned char* salt = s->out + sizeof kMagic;
        unsigned char* nonce = salt + kSaltLen;
        if (f.RAND_bytes(salt, int(kSaltLen)) != 1 || f.RAND_bytes(nonce, int(kNonceLen)) != 1 ||
            !deriveKey(f, s->code, salt, key))
            return false;
        // The cipher is chosen first, without key or nonce, because the nonce length has to be set
        // before the nonce is handed over.
        s->open = f.EVP_EncryptInit_ex(s->cipher.ctx, f.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  f.EVP_CIPHER_CTX_ctrl(s->cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceLen), nullptr) == 1 &&
                  f.EVP_EncryptInit_ex(s->cipher.ctx, nullptr, nullptr, key, nonce) == 1 &&
                  true;
        // A null output pointer makes the header additional data: it feeds the tag but is not
        // enciphered, so a changed salt, nonce or magic fails verification on reading.
        int n = 0;
        // The header is authenticated with the text.
        s->open = s->open && f.EVP_EncryptUpdate(s->cipher.ctx, nullptr, &n, s->out, int(kHeaderLen)) == 1;
        corvilo::libcrypto::cleanse(key, sizeof key);
        return s->open;
    }

    if (s->size < kHeaderLen + kTagLen || std::memcmp(s->in, kMagic, sizeof kMagic) != 0)
        return false;
    const unsigned char* salt = s->in + sizeof kMagic;
    const unsigned char* nonce = salt + kSaltLen;
    const std::size_t textLen = s->size - kHeaderLen - kTagLen;
    if (!deriveKey(f, s->code, salt, key))
        return false;
    // The spare byte keeps data() non-null for an empty text; a null output would turn the text
    // call below into another additional-data call.
    s->plain.assign(textLen + 1, 0);
    int n = 0, fin = 0;
    unsigned char tag[kTagLen];
    // The ctrl call takes a non-const pointer, so the tag is copied out of the const input.
    std::memcpy(tag, s->in + kHeaderLen + textLen, kTagLen);
    const bool ok = f.EVP_DecryptInit_ex(s->cipher.ctx, f.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    f.EVP_CIPHER_CTX_ctrl(s->cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceLen), nullptr) == 1 &&
                    f.EVP_DecryptInit_ex(s->cipher.ctx, nullptr, nullptr, key, nonce) == 1 &&
                    f.EVP_DecryptUpdate(s->cipher.ctx, nullptr, &n, s->in, int(kHeaderLen)) == 1 &&
                    f.EVP_DecryptUpdate(s->cipher.ctx, s->plain.data(), &n, s->in + kHeaderLen, int(textLen)) == 1 &&
                    f.EVP_CIPHER_CTX_ctrl(s->cipher.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagLen), tag) == 1 &&
                    f.EVP_DecryptFinal_ex(s->cipher.ctx, s->plain.data() + n, &fin) == 1;
    corvilo::libcrypto::cleanse(key, sizeof key);
    // Text was deciphered before the tag was checked, so on a mismatch it is wiped and never
    // reaches a reader.
    if (!ok) {
        corvilo::libcrypto::cleanse(s->plain.data(), s->plain.size());
        s->plain.clear();
        return false;
    }
    s->plain.resize(textLen);
    s->open = true;
    return true;
}

long qxAdvancedWriteStreamWrite(QXAdvancedStreamRef s, const void* data, std::size_t length)
{
    if (!s || !s->writing || !s->open || (length && !data))
        return -1;
    // Room for the tag is held back on each write: with size 58 and 10 bytes written, one more
    // byte gives 59 and is refused.
    if (kHeaderLen + s->written + length + kTagLen > s->size)
        return -1;
    const Functions& f = *s->cipher.f;
    int n = 0;
    if (f.EVP_EncryptUpdate(s->cipher.ctx, s->out + kHeaderLen + s->written, &n,
                            static_cast<const unsigned char*>(data), int(length)) != 1)
        return -1;
    s->written += std::size_t(n);
    return long(length);
}

long qxAdvancedReadStreamRead(QXAdvancedStreamRef s, void* data, std::size_t length)
{
    if (!s || s->writing || !s->open || (length && !data))
        return -1;
    // readPos never passes plain.size(), so the subtraction cannot wrap; at the end of the text
    // the result is 0, not -1.
    const std::size_t n = std::min(length, s->plain.size() - s->readPos);
    if (n)
        std::memcpy(data, s->plain.data() + s->readPos, n);
    s->readPos += n;
    return long(n);
}

bool qxAdvancedStreamClose(QXAdvancedStreamRef s)
{
    if (!s || !s->open)
        return false;
    // Cleared before finishing, so a second close returns false even if this one fails.
    s->open = false;
    if (!s->writing)
        return true;
    const Functions& f = *s->cipher.f;
    int n = 0;
    unsigned char* end = s->out + kHeaderLen + s->written;
    if (f.EVP_EncryptFinal_ex(s->cipher.ctx, end, &n) != 1)
        return false;
    s->written += std::size_t(n);
    // The tag follows the text actually written, while a reader looks for it in the last 16 bytes.
    // With 10 bytes written into a larger buffer, the reader must be given size 58, not the
    // buffer's size.
    return f.EVP_CIPHER_CTX_ctrl(s->cipher.ctx, EVP_CTRL_GCM_GET_TAG, int(kTagLen), s->out + kHeaderLen + s->written) ==
           1;
}

// Does not close: a write stream released while open has no tag in its buffer.
void qxAdvancedStreamRelease(QXAdvancedStreamRef s)
{
    if (!s)
        return;
    corvilo::libcrypto::cleanse(s->code, sizeof s->code);
    if (!s->plain.empty())
        corvilo::libcrypto::cleanse(s->plain.data(), s->plain.size());
    delete s;
}
