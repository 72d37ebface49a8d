// OpenSSL's libcrypto, loaded at its first use: a program that links the cipher and signature
// code loads it only when it reads or writes an enciphered store or checks a signature.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <QString>

#include <cstddef>

#define CORVILO_LIBCRYPTO_FUNCTIONS(X) \
    X(BIO_free)                        \
    X(BIO_new_mem_buf)                 \
    X(EVP_CIPHER_CTX_ctrl)             \
    X(EVP_CIPHER_CTX_free)             \
    X(EVP_CIPHER_CTX_new)              \
    X(EVP_DecryptFinal_ex)             \
    X(EVP_DecryptInit_ex)              \
    X(EVP_DecryptUpdate)               \
    X(EVP_DigestVerify)                \
    X(EVP_DigestVerifyInit)            \
    X(EVP_EncryptFinal_ex)             \
    X(EVP_EncryptInit_ex)              \
    X(EVP_EncryptUpdate)               \
    X(EVP_MD_CTX_free)                 \
    X(EVP_MD_CTX_new)                  \
    X(EVP_PKEY_CTX_add1_hkdf_info)     \
    X(EVP_PKEY_CTX_free)               \
    X(EVP_PKEY_CTX_new_id)             \
    X(EVP_PKEY_CTX_set1_hkdf_key)      \
    X(EVP_PKEY_CTX_set1_hkdf_salt)     \
    X(EVP_PKEY_CTX_set_hkdf_md)        \
    X(EVP_PKEY_derive)                 \
    X(EVP_PKEY_derive_init)            \
    X(EVP_PKEY_free)                   \
    X(EVP_PKEY_get_id)                 \
    X(EVP_aes_256_gcm)                 \
    X(EVP_sha256)                      \
    X(PEM_read_bio_PUBKEY)             \
    X(PKCS5_PBKDF2_HMAC)               \
    X(RAND_bytes)

namespace corvilo::libcrypto {

struct Functions {
#define CORVILO_LIBCRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    CORVILO_LIBCRYPTO_FUNCTIONS(CORVILO_LIBCRYPTO_POINTER)
#undef CORVILO_LIBCRYPTO_POINTER
};

// The library's functions, loaded with the first call; nullptr when it cannot be loaded, with
// the reason in *error.
const Functions* functions(QString* error = nullptr);

// Overwrites a secret; the writes are not dropped as dead stores.
void cleanse(void* p, std::size_t n);

// Compares two secrets in a time that does not depend on where they differ.
bool equalSecrets(const void* a, const void* b, std::size_t n);

}  // namespace corvilo::libcrypto
