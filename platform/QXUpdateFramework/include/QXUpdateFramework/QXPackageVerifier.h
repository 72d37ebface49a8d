// Checks of a downloaded package before anything of it is installed: length, SHA-256, the
// detached Ed25519 signature against the product's public key, and the package's name.
#pragma once

#include <QByteArray>
#include <QString>

struct QXPackageExpectation {
    qint64 length = -1;          // -1: not checked
    QByteArray sha256;           // empty: not checked
    QByteArray signature;        // required
    QString publicKeyPath;       // PEM file of the Ed25519 public key
    QString packageName;         // empty: not checked
};

// An empty text when the package passes every check, else the reason.
QString verifyPackage(const QString& path, const QXPackageExpectation& expected);
// The product's public key installed with it: "<share dir>/update-key.pem".
QString installedUpdateKeyPath();
// The "Package" field of a Debian package ("dpkg-deb -f <path> Package"), empty on failure.
QString debianPackageName(const QString& path);
