/*
 * Binds to OpenSSL's libcrypto at run time and hands out its functions as a table of pointers.
 * load() opens the library and resolves the names that CORVILO_LIBCRYPTO_FUNCTIONS lists;
 * functions() does this once and returns the full table, or null with the reason. The two helpers
 * for secret bytes work without the library.
 */
#include "corvilo/libcrypto.h"

#include <openssl/opensslv.h>

#include <QStringList>

#include <cstring>
#include <dlfcn.h>

#define CORVILO_LIBCRYPTO_TEXT(x) #x
// The second macro is needed so that major is expanded before # makes it text: a major version of
// 3 gives "libcrypto.so.3".
#define CORVILO_LIBCRYPTO_SONAME(major) "libcrypto.so." CORVILO_LIBCRYPTO_TEXT(major)

namespace corvilo::libcrypto {

namespace {

struct Loaded {
    Functions functions;
    QString error;
    bool ok = false;
};

Loaded load()
{
    Loaded l;
    const char* soname = CORVILO_LIBCRYPTO_SONAME(OPENSSL_VERSION_MAJOR);
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        l.error = QStringLiteral("cannot load %1: %2").arg(QLatin1String(soname), QString::fromLocal8Bit(::dlerror()));
        return l;
    }
    QStringList missing;
// Goes on after a missing name, so that the error lists them all.
#define CORVILO_LIBCRYPTO_RESOLVE(name)                                                             \
    l.functions.name = reinterpret_cast<decltype(l.functions.name)>(::dlsym(handle, #name));     \
    if (!l.functions.name)                                                                        \
        missing << QStringLiteral(#name);
    CORVILO_LIBCRYPTO_FUNCTIONS(CORVILO_LIBCRYPTO_RESOLVE)
#undef CORVILO_LIBCRYPTO_RESOLVE
    if (!missing.isEmpty()) {
        l.error = QStringLiteral("%1 lacks %2").arg(QLatin1String(soname), missing.join(QStringLiteral(", ")));
        return l;
    }
    l.ok = true;
    return l;
}

}  // namespace

const Functions* functions(QString* error)
{
    static const Loaded loaded = load();
    if (!loaded.ok) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

// Unlike a plain memset(), this is not dropped by the compiler when the memory is not read again.
void cleanse(void* p, std::size_t n)
{
    ::explicit_bzero(p, n);
}

bool equalSecrets(const void* a, const void* b, std::size_t n)
{
    const auto* x = static_cast<const volatile unsigned char*>(a);
    const auto* y = static_cast<const volatile unsigned char*>(b);
    unsigned char diff = 0;
    // Reads all n bytes without an early exit, so that the time taken does not show where the
    // first difference lies.
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

}  // namespace corvilo::libcrypto
