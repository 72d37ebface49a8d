/*
 * Keeps settings trees in files, addressed by key paths such as "a/b/c", and shares one counted
 * handle per file path among its callers. A read takes the handle's lock, picks up a newer file
 * and looks the key up in the cached tree. A write locks other writers out, reloads, changes a
 * copy of the tree, enciphers it with AES-256-GCM and replaces the file. A handle opened without a
 * key reads a plain property list and cannot write. Handles live in two global tables under
 * g_mutex. Outcomes are kept per thread and per handle for the error calls.
 */
#include "QXRegistrationCore/QXRegistry.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "corvilo/libcrypto.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = {'Q', 'X', 'R', 'G'};
constexpr unsigned char kVersion = 1;
constexpr unsigned char kKdfHkdfSha256 = 1;
constexpr int kSaltLen = 16;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
// Layout of the 36 bytes: magic at 0, version at 4, key derivation at 5, zeros at 6 and 7, salt at
// 8, nonce at 24. Changing a length here moves the offsets used in encrypt and decrypt.
constexpr int kHeaderLen = 4 + 4 + kSaltLen + kNonceLen;  // authenticated with the ciphertext
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;
// Part of the key derivation: a different text yields a different key and leaves existing files
// undecipherable.
constexpr char kHkdfInfo[] = "corvilo key-path store v1";

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileId fileId(const struct stat& st)
{
    return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct Result {
    int code = kQXRegistryNoError;
    QString text;
    static Result ok() { return {}; }
    bool failed() const { return code != kQXRegistryNoError; }
};

Result fail(int code, const QString& text)
{
    return Result{code, text};
}

QString codeText(int code)
{
    switch (code) {
    case kQXRegistryNoError: return QString();
    case kQXRegistryInvalidArgument: return QStringLiteral("invalid argument");
    case kQXRegistryIOError: return QStringLiteral("input/output error");
    case kQXRegistryBadFormat: return QStringLiteral("repository file is damaged or not a repository");
    case kQXRegistryAuthFailed: return QStringLiteral("repository file was altered or its key is wrong");
    case kQXRegistryReadOnly: return QStringLiteral("repository is read-only");
    case kQXRegistryNoKey: return QStringLiteral("no key for an enciphered repository");
    case kQXRegistryLockFailed: return QStringLiteral("cannot lock the repository");
    case kQXRegistryReferencesRemain: return QStringLiteral("references remain");
    case kQXRegistryKeyNotFound: return QStringLiteral("key not found");
    case kQXRegistryNotADictionary: return QStringLiteral("key path goes through a value that is not a dictionary");
    case kQXRegistryCryptoError: return QStringLiteral("cipher failure");
    case kQXRegistryKeyMismatch: return QStringLiteral("repository is already open with another key");
    default: return QStringLiteral("unknown error %1").arg(code);
    }
}

// ---- cipher ---------------------------------------------------------------------------------

using corvilo::libcrypto::Functions;

// libcrypto's functions, loaded with the first enciphered read or write.
const Functions* crypto(Result* failure)
{
    QString why;
    const Functions* f = corvilo::libcrypto::functions(&why);
    if (!f)
        *failure = fail(kQXRegistryCryptoError, QStringLiteral("%1: %2").arg(codeText(kQXRegistryCryptoError), why));
    return f;
}

// Owns one cipher context. ctx may be null after a failed allocation, so users test it before the
// first call; copying is barred because two owners would free it twice.
struct CipherCtx {
    explicit CipherCtx(const Functions& f) : f(f), ctx(f.EVP_CIPHER_CTX_new()) {}
    ~CipherCtx() { f.EVP_CIPHER_CTX_free(ctx); }
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
    const Functions& f;
    EVP_CIPHER_CTX* ctx;
};

struct SecretBytes {
    unsigned char bytes[32];
    SecretBytes() { std::memset(bytes, 0, sizeof bytes); }
    ~SecretBytes() { corvilo::libcrypto::cleanse(bytes, sizeof bytes); }
};

// HKDF over SHA-256 turns a key text of another length into 32 bytes. The salt sits in the file's
// header, so the same text gives a newly written file its own key. False when a step fails.
bool deriveKey(const Functions& f, const QByteArray& keyText, const unsigned char* salt, SecretBytes* out)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(f.EVP_PKEY_CTX_free)> pctx(f.EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                      f.EVP_PKEY_CTX_free);
    if (!pctx || f.EVP_PKEY_derive_init(pctx.get()) <= 0)
        return false;
    size_t len = sizeof out->bytes;
    // Digest, salt, key and info have to be set before the derive call; the length is checked so
    // that a short result is not taken for a key.
    return f.EVP_PKEY_CTX_set_hkdf_md(pctx.get(), f.EVP_sha256()) > 0 &&
           f.EVP_PKEY_CTX_set1_hkdf_salt(pctx.get(), salt, kSaltLen) > 0 &&
           f.EVP_PKEY_CTX_set1_hkdf_key(pctx.get(), reinterpret_cast<const unsigned char*>(keyText.constData()),
                                        static_cast<int>(keyText.size())) > 0 &&
           f.EVP_PKEY_CTX_add1_hkdf_info(pctx.get(), reinterpret_cast<const unsigned char*>(kHkdfInfo),
                                         static_cast<int>(sizeof kHkdfInfo - 1)) > 0 &&
           f.EVP_PKEY_derive(pctx.get(), out->bytes, &len) > 0 && len == sizeof out->bytes;
}

// The enciphered file for plain; empty on failure, with the reason in *failure.
QByteArray encrypt(const QByteArray& plain, const QByteArray& keyText, Result* failure)
{
    *failure = fail(kQXRegistryCryptoError, codeText(kQXRegistryCryptoError));
    // failure already holds a general cipher error, which the early returns below leave in place;
    // crypto() replaces it with a more precise text when the library cannot be loaded.
    const Functions* f = crypto(failure);
    if (!f)
        return {};
    QByteArray out(kHeaderLen, '\0');
    auto* h = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(h, kMagic, 4);
    h[4] = kVersion;
    h[5] = kKdfHkdfSha256;
    unsigned char* salt = h + 8;
    unsigned char* nonce = salt + kSaltLen;
    // Salt and nonce are drawn anew for every file: a nonce used twice with one key breaks GCM,
    // and reload uses the changed bytes to notice a rewrite.
    if (f->RAND_bytes(salt, kSaltLen) != 1 || f->RAND_bytes(nonce, kNonceLen) != 1)
        return {};
    SecretBytes key;
    if (!deriveKey(*f, keyText, salt, &key))
        return {};
    CipherCtx c(*f);
    int n = 0;
    // The cipher is chosen first, then the nonce length, then key and nonce are given, since the
    // length must be set before the nonce is read. The last update has no output buffer: it feeds
    // the header in as authenticated data, so altering it makes decrypt fail.
    if (!c.ctx || f->EVP_EncryptInit_ex(c.ctx, f->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        f->EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
        f->EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) != 1 ||
        f->EVP_EncryptUpdate(c.ctx, nullptr, &n, h, kHeaderLen) != 1)
        return {};
    // The tag follows the ciphertext in the same buffer. GCM adds no padding, so 100 bytes of
    // plain text give 100 + 16 here and, with the header, a file of 152 bytes.
    QByteArray cipher(plain.size() + kTagLen, '\0');
    auto* cp = reinterpret_cast<unsigned char*>(cipher.data());
    int total = 0;
    if (f->EVP_EncryptUpdate(c.ctx, cp, &n, reinterpret_cast<const unsigned char*>(plain.constData()),
                             static_cast<int>(plain.size())) != 1)
        return {};
    total = n;
    if (f->EVP_EncryptFinal_ex(c.ctx, cp + total, &n) != 1)
        return {};
    total += n;
    if (f->EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, cp + total) != 1)
        return {};
    cipher.resize(total + kTagLen);
    *failure = Result::ok();
    return out + cipher;
}

// Opposite of encrypt, with the same layout and order of calls. *plain is written only after the
// tag has been verified; on a failure it keeps its old content.
Result decrypt(const QByteArray& file, const QByteArray& keyText, QByteArray* plain)
{
    // The smallest file has 36 bytes of header and a 16-byte tag, 52 in all, with empty content.
    if (file.size() < kHeaderLen + kTagLen)
        return fail(kQXRegistryBadFormat, QStringLiteral("repository file is truncated"));
    const auto* h = reinterpret_cast<const unsigned char*>(file.constData());
    if (std::memcmp(h, kMagic, 4) != 0 || h[4] != kVersion || h[5] != kKdfHkdfSha256 || h[6] != 0 || h[7] != 0)
        return fail(kQXRegistryBadFormat, QStringLiteral("repository file has an unknown header"));
    Result failure;
    const Functions* f = crypto(&failure);
    if (!f)
        return failure;
    const unsigned char* salt = h + 8;
    const unsigned char* nonce = salt + kSaltLen;
    const int cipherLen = static_cast<int>(file.size()) - kHeaderLen - kTagLen;
    const unsigned char* cp = h + kHeaderLen;
    QByteArray tag = file.right(kTagLen);

    SecretBytes key;
    if (!deriveKey(*f, keyText, salt, &key))
        return fail(kQXRegistryCryptoError, codeText(kQXRegistryCryptoError));
    CipherCtx c(*f);
    int n = 0;
    if (!c.ctx || f->EVP_DecryptInit_ex(c.ctx, f->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        f->EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
        f->EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) != 1 ||
        f->EVP_DecryptUpdate(c.ctx, nullptr, &n, h, kHeaderLen) != 1)
        return fail(kQXRegistryCryptoError, codeText(kQXRegistryCryptoError));
    // At least one byte, so that op points into real storage when the content is empty.
    QByteArray out(cipherLen > 0 ? cipherLen : 1, '\0');
    auto* op = reinterpret_cast<unsigned char*>(out.data());
    int total = 0;
    if (cipherLen > 0) {
        if (f->EVP_DecryptUpdate(c.ctx, op, &n, cp, cipherLen) != 1)
            return fail(kQXRegistryCryptoError, codeText(kQXRegistryCryptoError));
        total = n;
    }
    if (f->EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) != 1)
        return fail(kQXRegistryCryptoError, codeText(kQXRegistryCryptoError));
    // The final call compares the tag. A wrong key and an altered file look the same here, and the
    // bytes deciphered so far are wiped because nothing vouches for them.
    if (f->EVP_DecryptFinal_ex(c.ctx, op + total, &n) != 1) {
        corvilo::libcrypto::cleanse(out.data(), static_cast<size_t>(out.size()));
        return fail(kQXRegistryAuthFailed, codeText(kQXRegistryAuthFailed));
    }
    total += n;
    out.resize(total);
    *plain = out;
    return Result::ok();
}

// ---- values and key paths -------------------------------------------------------------------

// Brings a value to the form in which it is read back from the file; false when it has none.
bool normalize(const QVariant& in, QVariant* out, int depth = 0)
{
    // Stops runaway nesting: an item more than 200 levels below the top is refused, and with it
    // the whole value.
    if (depth > 200)
        return false;
    // Integers widen to 64 bits, floats to double, times go to UTC, and lists and hashes become
    // QVariantList and QVariantMap, so that qxRegistrySetValue can compare the result with the
    // stored value. One item without a form fails the whole container, and *out is then left
    // alone.
    switch (in.typeId()) {
    case QMetaType::Bool: *out = QVariant(in.toBool()); return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        *out = QVariant(in.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        *out = QVariant(static_cast<qint64>(in.toULongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float: *out = QVariant(in.toDouble()); return true;
    case QMetaType::QString: *out = QVariant(in.toString()); return true;
    case QMetaType::QByteArray: *out = QVariant(in.toByteArray()); return true;
    case QMetaType::QDateTime: {
        const QDateTime t = in.toDateTime();
        if (!t.isValid())
            return false;
        *out = QVariant(t.toUTC());
        return true;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QVariant& item : in.toList()) {
            QVariant v;
            if (!normalize(item, &v, depth + 1))
                return false;
            list.append(v);
        }
        *out = QVariant(list);
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap src = in.toMap();
        for (auto it = src.cbegin(); it != src.cend(); ++it) {
            QVariant v;
            if (!normalize(it.value(), &v, depth + 1))
                return false;
            map.insert(it.key(), v);
        }
        *out = QVariant(map);
        return true;
    }
    default: return false;
    }
}

// "/a//b/" gives a and b; an empty path or "/" gives no keys, which stands for the whole tree.
QStringList splitPath(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

bool isMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

// Walks down one key at a time. No keys return the root itself; a missing key and a step through a
// value that is not a dictionary both return nullopt.
std::optional<QVariant> lookup(const QVariantMap& root, const QStringList& keys)
{
    QVariant cur(root);
    for (const QString& k : keys) {
        if (!isMap(cur))
            return std::nullopt;
        const QVariantMap m = cur.toMap();
        auto it = m.constFind(k);
        if (it == m.constEnd())
            return std::nullopt;
        cur = it.value();
    }
    return cur;
}

// Stores value below map, creating missing dictionaries on the way. For "a/b", level 0 copies or
// makes a, level 1 puts b into it, and level 0 then writes a back. That happens only on success,
// so a refused path leaves map unchanged. keys must not be empty, as i would start past the end.
int setAt(QVariantMap& map, const QStringList& keys, qsizetype i, const QVariant& value)
{
    const QString& k = keys.at(i);
    if (i == keys.size() - 1) {
        map.insert(k, value);
        return kQXRegistryNoError;
    }
    QVariantMap child;
    auto it = map.constFind(k);
    if (it != map.constEnd()) {
        if (!isMap(it.value()))
            return kQXRegistryNotADictionary;
        child = it.value().toMap();
    }
    const int rc = setAt(child, keys, i + 1, value);
    if (rc == kQXRegistryNoError)
        map.insert(k, child);
    return rc;
}

// Removes the last key and writes the changed copies back on the way up. A dictionary that becomes
// empty stays: removing "a/b" from a tree with just that entry leaves a as {}. False, with map
// unchanged, when a step is missing or not a dictionary. keys must not be empty.
bool removeAt(QVariantMap& map, const QStringList& keys, qsizetype i)
{
    const QString& k = keys.at(i);
    auto it = map.find(k);
    if (it == map.end())
        return false;
    if (i == keys.size() - 1) {
        map.erase(it);
        return true;
    }
    if (!isMap(it.value()))
        return false;
    QVariantMap child = it.value().toMap();
    if (!removeAt(child, keys, i + 1))
        return false;
    it.value() = child;
    return true;
}

// Without a key the bytes are parsed as they are, unless they begin with the magic, which gets the
// clearer no-key error; with a key they must decipher first. *tree changes only on success.
Result decode(const QByteArray& bytes, const QByteArray& key, QVariantMap* tree)
{
    QByteArray plain;
    if (key.isEmpty()) {
        if (bytes.startsWith(QByteArray(kMagic, 4)))
            return fail(kQXRegistryNoKey, codeText(kQXRegistryNoKey));
        plain = bytes;
    } else {
        const Result r = decrypt(bytes, key, &plain);
        if (r.failed())
            return r;
    }
    QString why;
    const std::optional<QVariant> v = corvilo::plist::parse(plain, &why);
    if (!key.isEmpty())
        corvilo::libcrypto::cleanse(plain.data(), static_cast<size_t>(plain.size()));
    if (!v)
        return fail(kQXRegistryBadFormat, QStringLiteral("repository content is damaged: %1").arg(why));
    if (!isMap(*v))
        return fail(kQXRegistryBadFormat, QStringLiteral("repository content is not a dictionary"));
    *tree = v->toMap();
    return Result::ok();
}

}  // namespace

// ---- handles --------------------------------------------------------------------------------

struct QXRegistry {
    QString path;
    QByteArray key;  // empty: plain, read-only
    int refs = 1;
    // Held while a tree that other threads can reach is read, reloaded or changed. It is taken
    // when g_mutex has been let go again, so the two cannot wait for each other.
    std::mutex m;
    QVariantMap tree;
    bool haveFile = false;
    FileId loaded;
    QByteArray loadedHeader;  // salt and nonce differ on every write
    int error = 0;
    QString errorText;

    ~QXRegistry()
    {
        if (!key.isEmpty())
            corvilo::libcrypto::cleanse(key.data(), static_cast<size_t>(key.size()));
    }

    // Picks up the file as it is now on disk (force: even when it looks unchanged).
    Result reload(bool force)
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A missing file is an empty repository, so a new one can be opened and then written.
            // Clearing haveFile makes the next reload read the file once it appears.
            if (errno == ENOENT) {
                tree.clear();
                haveFile = false;
                return Result::ok();
            }
            return fail(kQXRegistryIOError, QStringLiteral("cannot open %1: %2").arg(path, errnoText()));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(kQXRegistryIOError, QStringLiteral("%1 is not a readable file").arg(path));
        }
        // Taken from the open descriptor, so it describes the very file that is read below even if
        // the path is replaced meanwhile.
        const FileId id = fileId(st);
        if (!force && haveFile && id == loaded) {
            // An inode can be reused with the same size within one time-stamp tick.
            char head[kHeaderLen];
            const ssize_t n = ::pread(fd, head, sizeof head, 0);
            if (n >= 0 && QByteArray(head, static_cast<qsizetype>(n)) == loadedHeader) {
                ::close(fd);
                return Result::ok();
            }
        }
        if (st.st_size > kMaxFileSize) {
            ::close(fd);
            return fail(kQXRegistryBadFormat, QStringLiteral("%1 is too large").arg(path));
        }
        QFile f;
        QByteArray bytes;
        if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(kQXRegistryIOError, QStringLiteral("cannot read %1").arg(path));
        }
        // The file's own size (one byte more shows a file that grew meanwhile): a buffer of the
        // largest allowed size for every read made each reload cost a 64 MiB allocation.
        bytes = f.read(st.st_size + 1);
        f.close();
        // Decoded into a local tree first: a damaged file or wrong key returns an error and leaves
        // the last good tree in place.
        QVariantMap t;
        Result r = decode(bytes, key, &t);
        if (r.failed()) {
            r.text = QStringLiteral("%1: %2").arg(path, r.text);
            return r;
        }
        tree = t;
        haveFile = true;
        loaded = id;
        loadedHeader = bytes.left(kHeaderLen);
        return Result::ok();
    }

    // Applies change to the newest tree under the writers' lock and replaces the file.
    template <typename Change> Result mutate(Change change)
    {
        if (key.isEmpty())
            return fail(kQXRegistryReadOnly, codeText(kQXRegistryReadOnly));
        const QString dir = QFileInfo(path).path();
        if (!corvilo::paths::makeDirectory(dir, 0700))
            return fail(kQXRegistryIOError, QStringLiteral("cannot create folder %1").arg(dir));
        // The lock is a file beside the repository, so that replacing the repository does not take
        // away the file other writers wait on. It is left in place afterwards.
        const QByteArray lockName = QFile::encodeName(path + QStringLiteral(".lock"));
        const int lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0)
            return fail(kQXRegistryLockFailed,
                        QStringLiteral("cannot open the lock of %1: %2").arg(path, errnoText()));
        // Closes on every return below, including the failed ones, so the lock covers everything
        // from the reload to the replacement.
        struct Unlock {
            int fd;
            ~Unlock() { ::close(fd); }  // closing releases the flock
        } unlock{lockFd};
        int rc = 0;
        do {
            rc = ::flock(lockFd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return fail(kQXRegistryLockFailed, QStringLiteral("cannot lock %1: %2").arg(path, errnoText()));

        // Forced, and after the lock: another process may have written since the last read, and
        // changing an older tree would lose its entries.
        Result r = reload(true);
        if (r.failed())
            return r;
        // change works on a copy, so a refused change or a failed write leaves the cached tree as
        // reloaded. An unchanged copy ends as a success without a write.
        QVariantMap next = tree;
        bool changed = false;
        r = change(next, &changed);
        if (r.failed() || !changed)
            return r;
        const QByteArray plain = corvilo::plist::toBinary(QVariant(next));
        Result failure;
        const QByteArray bytes = encrypt(plain, key, &failure);
        if (bytes.isEmpty())
            return failure;
        QString why;
        if (!corvilo::plist::writeFileAtomically(path, bytes, 0600, &why))
            return fail(kQXRegistryIOError, QStringLiteral("cannot write %1: %2").arg(path, why));
        // Remembers the new file's identity so that the next read does not parse what was just
        // written.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            loaded = fileId(st);
            loadedHeader = bytes.left(kHeaderLen);
            haveFile = true;
        } else {
            haveFile = false;  // read again next time
        }
        tree = next;
        return Result::ok();
    }
};

namespace {

// g_mutex guards both tables and the handles' refs. g_byPath lets a second open of a path find the
// first handle; g_live tells whether a pointer is an open handle without looking inside it.
std::mutex g_mutex;
QHash<QString, QXRegistry*> g_byPath;
QSet<QXRegistry*> g_live;
thread_local int t_error = 0;
thread_local QString t_errorText;

// Sets the calling thread's result and, with a handle, that handle's too. Success clears an
// earlier error.
void record(QXRegistry* r, const Result& res)
{
    t_error = res.code;
    t_errorText = res.failed() ? (res.text.isEmpty() ? codeText(res.code) : res.text) : QString();
    if (r) {
        r->error = t_error;
        r->errorText = t_errorText;
    }
}

// Holds a reference for the length of one call, so that a close on another thread cannot
// free the handle under it.
class Use {
public:
    explicit Use(QXRegistry* h)
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (h && g_live.contains(h)) {
            ++h->refs;
            m_h = h;
        }
    }
    ~Use()
    {
        // This may delete the handle if its owner closed it during the call. qxRegistryClose sets
        // no error for a live handle, so the result recorded in the call survives.
        if (m_h)
            qxRegistryClose(m_h);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_h != nullptr; }

private:
    QXRegistry* m_h = nullptr;
};

// Refuses what could lead out of the base folder or cut the path short: empty names, NUL, a
// leading slash and the parts "." and "..". "a/b" passes with allowSlash and is refused without
// it.
bool validComponent(const QString& s, bool allowSlash)
{
    if (s.isEmpty() || s.contains(QChar(0)))
        return false;
    const QStringList parts = s.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || s.startsWith(u'/'))
        return false;
    if (!allowSlash && parts.size() != 1)
        return false;
    for (const QString& p : parts)
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    return true;
}

// The user folders and the shared support folder are the parents of what corvilo::paths returns. A
// domain and type without a case give an empty string, which qxRegistryPath passes on as an
// invalid location.
QString domainBase(QXRegistryDomain domain, QXRegistryFolderType type)
{
    using namespace corvilo::paths;
    if (domain == kQXUserDomain) {
        if (type == kQXApplicationSupportFolder)
            return QFileInfo(userDataDir()).path();
        if (type == kQXPreferencesFolder)
            return QFileInfo(userConfigDir()).path();
    } else if (domain == kQXLocalDomain) {
        if (type == kQXApplicationSupportFolder)
            return QFileInfo(sharedSupportDir()).path();
        if (type == kQXPreferencesFolder)
            return system(QStringLiteral("/etc"));
    }
    return QString();
}

// Runs a read under the handle's lock after picking up a newer file.
template <typename Read> auto withFreshTree(QXRegistryRef h, Read read, decltype(read(QVariantMap())) none)
{
    // Declared before the lock guard, so it is destroyed after it: the mutex is released before
    // the handle can be deleted.
    Use use(h);
    if (!use) {
        record(nullptr, fail(kQXRegistryInvalidArgument, QStringLiteral("no repository handle")));
        return none;
    }
    std::lock_guard<std::mutex> g(h->m);
    const Result r = h->reload(false);
    // Recorded before read runs, so that read can put its own error in place of success, as
    // qxRegistryCopyValue does.
    record(h, r);
    if (r.failed())
        return none;
    // Runs with h->m held, so read must not call functions that lock it again.
    return read(h->tree);
}

}  // namespace

QString qxRegistryPath(QXRegistryDomain domain, QXRegistryFolderType folderType, const QString& folder,
                       const QString& file)
{
    const QString base = domainBase(domain, folderType);
    if (base.isEmpty() || !validComponent(file, false) || (!folder.isEmpty() && !validComponent(folder, true)))
        return QString();
    return folder.isEmpty() ? base + u'/' + file : base + u'/' + folder + u'/' + file;
}

QXRegistryRef qxRegistryCreateWithAbsolutePath(const QString& path, const QXRegistryKeyCallback& keyCallback)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.endsWith(u'/')) {
        record(nullptr, fail(kQXRegistryInvalidArgument, QStringLiteral("repository path must be an absolute file path")));
        return nullptr;
    }
    // The callback runs before g_mutex is taken, so it may use other handles. A callback that
    // returns no key is an error, whereas no callback at all means a plain, read-only repository.
    QByteArray key;
    if (keyCallback) {
        key = keyCallback();
        if (key.isEmpty()) {
            record(nullptr, fail(kQXRegistryNoKey, codeText(kQXRegistryNoKey)));
            return nullptr;
        }
    }
    // Different spellings share a handle: "/a//b/../c" becomes "/a/c". The cleaning works on the
    // text and does not resolve links.
    const QString canonical = QDir::cleanPath(path);

    // Held through the first reload, so two threads that open one path cannot create two handles
    // for it.
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = g_byPath.constFind(canonical);
    if (it != g_byPath.constEnd()) {
        QXRegistry* r = it.value();
        // A second opener has to present the same key, or it could read through a handle that
        // someone else unlocked. Opening a keyed handle without a key fails by the size test.
        const bool same = r->key.size() == key.size() &&
                          (key.isEmpty() || corvilo::libcrypto::equalSecrets(r->key.constData(), key.constData(),
                                                                              static_cast<size_t>(key.size())));
        if (!key.isEmpty())
            corvilo::libcrypto::cleanse(key.data(), static_cast<size_t>(key.size()));
        if (!same) {
            record(nullptr, fail(kQXRegistryKeyMismatch, codeText(kQXRegistryKeyMismatch)));
            return nullptr;
        }
        ++r->refs;
        // Recorded for the thread alone: r may be in use elsewhere and keeps its own last error.
        record(nullptr, Result::ok());
        return r;
    }
    auto r = std::make_unique<QXRegistry>();
    r->path = canonical;
    r->key = key;
    if (!key.isEmpty())
        corvilo::libcrypto::cleanse(key.data(), static_cast<size_t>(key.size()));
    // A missing file passes here with an empty tree; a damaged one or a wrong key fails, and r is
    // freed on return.
    const Result res = r->reload(true);
    if (res.failed()) {
        record(nullptr, res);
        return nullptr;
    }
    QXRegistry* raw = r.release();
    g_byPath.insert(canonical, raw);
    g_live.insert(raw);
    record(raw, Result::ok());
    return raw;
}

QXRegistryRef qxRegistryCreate(QXRegistryDomain domain, QXRegistryFolderType folderType, const QString& folder,
                               const QString& file, const QXRegistryKeyCallback& keyCallback)
{
    const QString path = qxRegistryPath(domain, folderType, folder, file);
    if (path.isEmpty()) {
        record(nullptr, fail(kQXRegistryInvalidArgument, QStringLiteral("invalid repository location")));
        return nullptr;
    }
    return qxRegistryCreateWithAbsolutePath(path, keyCallback);
}

QXRegistryRef qxRegistryRetain(QXRegistryRef h)
{
    std::lock_guard<std::mutex> g(g_mutex);
    if (!h || !g_live.contains(h))
        return nullptr;
    ++h->refs;
    return h;
}

// Drops one reference. kQXRegistryReferencesRemain is the normal answer while others still hold
// the handle; the last close returns kQXRegistryNoError.
int qxRegistryClose(QXRegistryRef h)
{
    QXRegistry* dead = nullptr;
    int result = kQXRegistryNoError;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (!h || !g_live.contains(h)) {
            t_error = kQXRegistryInvalidArgument;
            t_errorText = QStringLiteral("no repository handle");
            return kQXRegistryInvalidArgument;
        }
        if (--h->refs > 0) {
            result = kQXRegistryReferencesRemain;
        } else {
            // Leaves both tables under the same lock that counted down to zero, so no other call
            // can find the handle while it is deleted outside the lock.
            g_live.remove(h);
            g_byPath.remove(h->path);
            dead = h;
        }
    }
    delete dead;
    return result;
}

int qxRegistryIsExistsEx(QXRegistryDomain domain, QXRegistryFolderType folderType, const QString& folder,
                         const QString& file)
{
    const QString path = qxRegistryPath(domain, folderType, folder, file);
    // -1 tells an invalid location from a missing file, which gives 0.
    if (path.isEmpty())
        return -1;
    return qxRegistryIsExists(path);
}

int qxRegistryIsExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() ? 1 : 0;
}

// An absent key returns false without an error; a failed load also returns false, and
// qxRegistryError tells them apart. The empty path names the root and is found whenever the load
// succeeds.
bool qxRegistryContainsKey(QXRegistryRef h, const QString& path)
{
    return withFreshTree(
        h, [&](const QVariantMap& tree) { return lookup(tree, splitPath(path)).has_value(); }, false);
}

QVariant qxRegistryCopyValue(QXRegistryRef h, const QString& path)
{
    return withFreshTree(
        h,
        [&](const QVariantMap& tree) {
            std::optional<QVariant> v = lookup(tree, splitPath(path));
            if (!v)
                record(h, fail(kQXRegistryKeyNotFound, QStringLiteral("key not found: %1").arg(path)));
            return v.value_or(QVariant());
        },
        QVariant());
}

qint64 qxRegistryCopyIntValue(QXRegistryRef h, const QString& path, qint64 defaultValue)
{
    const QVariant v = qxRegistryCopyValue(h, path);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // A missing key arrives as an invalid QVariant, converts to no number and ends at
    // defaultValue. Text such as "3.7" is no integer, so it passes on to the double step and gives
    // 3.
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    // The range keeps the cast defined, since qint64 ends near 9.22e18; NaN fails both comparisons
    // and gives defaultValue.
    return ok && d >= -9.2e18 && d <= 9.2e18 ? static_cast<qint64>(d) : defaultValue;
}

double qxRegistryCopyDoubleValue(QXRegistryRef h, const QString& path, double defaultValue)
{
    const QVariant v = qxRegistryCopyValue(h, path);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : defaultValue;
}

bool qxRegistryCopyBoolValue(QXRegistryRef h, const QString& path, bool defaultValue)
{
    const QVariant v = qxRegistryCopyValue(h, path);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int: return v.toLongLong() != 0;
    case QMetaType::Double: return v.toDouble() != 0.0;
    case QMetaType::QString: {
        // Case and outer blanks do not matter: " YES " is true, while "off" is in neither list and
        // gives defaultValue.
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("0"))
            return false;
        return defaultValue;
    }
    default: return defaultValue;
    }
}

// Returns 1 when the value is stored or was there already, and 0 on an error. An empty path
// replaces the whole tree, which takes a dictionary.
int qxRegistrySetValue(QXRegistryRef h, const QString& path, const QVariant& value)
{
    Use use(h);
    if (!use) {
        record(nullptr, fail(kQXRegistryInvalidArgument, QStringLiteral("no repository handle")));
        return 0;
    }
    QVariant v;
    const QStringList keys = splitPath(path);
    if (!normalize(value, &v) || (keys.isEmpty() && !isMap(v))) {
        record(h, fail(kQXRegistryInvalidArgument, QStringLiteral("value cannot be stored at %1").arg(path)));
        return 0;
    }
    std::lock_guard<std::mutex> g(h->m);
    const Result r = h->mutate([&](QVariantMap& tree, bool* changed) {
        if (keys.isEmpty()) {
            *changed = tree != v.toMap();
            tree = v.toMap();
            return Result::ok();
        }
        const std::optional<QVariant> old = lookup(tree, keys);
        // QVariant finds 1 and 1.0 equal, so the types are compared too; without that a change of
        // type alone would not be written.
        if (old && *old == v && old->typeId() == v.typeId())
            return Result::ok();
        const int rc = setAt(tree, keys, 0, v);
        if (rc != kQXRegistryNoError)
            return fail(rc, QStringLiteral("%1: %2").arg(codeText(rc), path));
        *changed = true;
        return Result::ok();
    });
    record(h, r);
    return r.failed() ? 0 : 1;
}

int qxRegistrySetIntValue(QXRegistryRef h, const QString& path, qint64 value)
{
    return qxRegistrySetValue(h, path, QVariant(value));
}

int qxRegistrySetDoubleValue(QXRegistryRef h, const QString& path, double value)
{
    return qxRegistrySetValue(h, path, QVariant(value));
}

int qxRegistrySetBoolValue(QXRegistryRef h, const QString& path, bool value)
{
    return qxRegistrySetValue(h, path, QVariant(value));
}

int qxRegistryRemoveKey(QXRegistryRef h, const QString& path)
{
    Use use(h);
    if (!use) {
        record(nullptr, fail(kQXRegistryInvalidArgument, QStringLiteral("no repository handle")));
        return 0;
    }
    const QStringList keys = splitPath(path);
    std::lock_guard<std::mutex> g(h->m);
    bool removed = false;
    const Result r = h->mutate([&](QVariantMap& tree, bool* changed) {
        // An empty path clears the whole tree; on a tree that is already empty this reports key
        // not found.
        if (keys.isEmpty()) {
            removed = !tree.isEmpty();
            tree.clear();
        } else {
            removed = removeAt(tree, keys, 0);
        }
        *changed = removed;
        if (!removed)
            return fail(kQXRegistryKeyNotFound, QStringLiteral("key not found: %1").arg(path));
        return Result::ok();
    });
    record(h, r);
    // removed is set before the file is written, so a failed write has to be checked as well.
    return removed && !r.failed() ? 1 : 0;
}

// A closed or null handle falls back to the calling thread's last result, which is how the reason
// for a failed create is read.
int qxRegistryError(QXRegistryRef h)
{
    Use use(h);
    if (use) {
        std::lock_guard<std::mutex> g(h->m);
        return h->error;
    }
    return t_error;
}

QString qxRegistryErrorStr(QXRegistryRef h)
{
    Use use(h);
    if (use) {
        std::lock_guard<std::mutex> g(h->m);
        return h->errorText;
    }
    return t_errorText;
}

// Works on bytes alone, without a handle and without touching the recorded errors. With a null
// tree it just checks the bytes.
int qxRegistryDecode(const QByteArray& fileBytes, const QByteArray& key, QVariantMap* tree)
{
    QVariantMap t;
    const Result r = decode(fileBytes, key, &t);
    if (!r.failed() && tree)
        *tree = t;
    return r.code;
}

// Gives an empty result for an empty key, a value that has no stored form or a cipher failure; the
// reason is not passed on. Two calls with the same tree give different bytes, as salt and nonce
// are random.
QByteArray qxRegistryEncode(const QVariantMap& tree, const QByteArray& key)
{
    if (key.isEmpty())
        return {};
    QVariant v;
    if (!normalize(QVariant(tree), &v))
        return {};
    Result failure;
    return encrypt(corvilo::plist::toBinary(v), key, &failure);
}
