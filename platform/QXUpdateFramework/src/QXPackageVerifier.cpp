/*
 * Checks a package file against an expectation and answers with an empty string when it passes, or
 * with the reason for the first check that fails. verifyPackage loads the file into memory and
 * holds those bytes to the length, the SHA-256 and the Ed25519 signature in turn, then has
 * dpkg-deb read the package name from the path. The libcrypto calls go through a function table
 * that can be missing, which counts as a failed check.
 */
#include "QXUpdateFramework/QXPackageVerifier.h"

#include <corvilo/libcrypto.h>
#include <corvilo/paths.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <memory>

namespace {

QString verifySignature(const QByteArray& data, const QByteArray& signature, const QString& keyPath)
{
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return QStringLiteral("the update key %1 cannot be read").arg(keyPath);
    const QByteArray pem = keyFile.readAll();
    QString why;
    const corvilo::libcrypto::Functions* f = corvilo::libcrypto::functions(&why);
    if (!f)
        return QStringLiteral("the signature cannot be checked: %1").arg(why);
    // The BIO reads pem's memory without copying it, so pem has to outlive bio.
    std::unique_ptr<BIO, decltype(f->BIO_free)> bio(f->BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                    f->BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(f->EVP_PKEY_free)> key(
        bio ? f->PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, f->EVP_PKEY_free);
    if (!key || f->EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return QStringLiteral("the update key is no Ed25519 public key");
    std::unique_ptr<EVP_MD_CTX, decltype(f->EVP_MD_CTX_free)> ctx(f->EVP_MD_CTX_new(), f->EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 signs the message itself and takes no
    // separate digest.
    if (!ctx || f->EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QStringLiteral("the signature cannot be checked");
    const int ok = f->EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                       static_cast<size_t>(signature.size()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<size_t>(data.size()));
    // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and other values for errors, so an
    // error is refused too.
    return ok == 1 ? QString() : QStringLiteral("the signature does not match");
}

}  // namespace

QString installedUpdateKeyPath()
{
    return corvilo::paths::shareDir() + QStringLiteral("/update-key.pem");
}

QString debianPackageName(const QString& path)
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), QStringLiteral("--"), path, QStringLiteral("Package")});
    // A failure or a run over 60 seconds gives an empty name, which cannot equal the non-empty
    // name verifyPackage compares it with.
    if (!dpkg.waitForFinished(60000) || dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
        return {};
    return QString::fromUtf8(dpkg.readAllStandardOutput()).trimmed();
}

QString verifyPackage(const QString& path, const QXPackageExpectation& expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the package cannot be read");
    // A negative length skips this check and an empty sha256 the next one; the signature has no
    // such way out.
    if (expected.length >= 0 && file.size() != expected.length)
        return QStringLiteral("the package's length is %1, not %2").arg(file.size()).arg(expected.length);
    const QByteArray data = file.readAll();
    if (!expected.sha256.isEmpty()
        && QCryptographicHash::hash(data, QCryptographicHash::Sha256) != expected.sha256)
        return QStringLiteral("the package's SHA-256 does not match");
    if (expected.signature.size() != 64)
        return QStringLiteral("the package has no valid signature");
    const QString signature = verifySignature(data, expected.signature, expected.publicKeyPath);
    if (!signature.isEmpty())
        return signature;
    if (!expected.packageName.isEmpty()) {
        const QString name = debianPackageName(path);
        if (name != expected.packageName)
            return QStringLiteral("the package is \"%1\", not \"%2\"").arg(name, expected.packageName);
    }
    return {};
}
