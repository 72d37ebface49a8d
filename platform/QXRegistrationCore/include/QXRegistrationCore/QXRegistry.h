// The key-path store: a tree of dictionaries kept in one enciphered file and addressed by
// "/"-separated key paths ("/Connection Profiles/Default/_LINK_"; the leading "/" is optional,
// empty components are ignored, "" or "/" is the whole tree).
//
// File format (version 1), all of it written at once with a temporary file and a rename:
//   "QXRG" | u8 version 1 | u8 key derivation 1 (HKDF-SHA256) | 2 zero bytes
//   | 16-byte salt | 12-byte nonce | AES-256-GCM ciphertext | 16-byte tag
// The first 36 bytes are authenticated with the ciphertext; the plaintext is a binary
// property list whose root is a dictionary. The 32-byte cipher key is derived with HKDF-SHA256
// from the key text that the caller's key callback returns and the file's salt; a new salt and
// nonce are drawn for every write. A file that is truncated, altered or enciphered with another
// key is refused with an error; it is never half read.
//
// A handle opened without a key callback reads a plain (XML or binary) property list, such as
// a repository shipped with the program, and is read-only.
//
// Handles are shared: opening a file that this process already has open returns the same
// handle with one more reference. Every read first picks up a newer file written by another
// process; every write takes an exclusive flock on the sibling file "<file>.lock", reads the
// file again, applies the change and replaces the file (mode 0600), so that processes of one
// user writing different keys at the same time keep each other's values.
//
// Key texts are held in memory only as long as the handle lives and are never logged.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>

struct QXRegistry;
using QXRegistryRef = QXRegistry*;

// Returns the key text; an empty result means "no key" (an error for an enciphered file).
using QXRegistryKeyCallback = std::function<QByteArray()>;

enum QXRegistryDomain {
    kQXUserDomain = 1,   // the user's own folders
    kQXLocalDomain = 2,  // folders shared by every user of the machine
};

enum QXRegistryFolderType {
    kQXApplicationSupportFolder = 1,  // user: $XDG_DATA_HOME; local: /var/lib
    kQXPreferencesFolder = 2,         // user: $XDG_CONFIG_HOME; local: /etc
};

// Error codes (qxRegistryError) and close results.
enum QXRegistryErrorCode {
    kQXRegistryNoError = 0,
    kQXRegistryInvalidArgument = 1,  // no handle, bad path, or a value with no stored form
    kQXRegistryIOError = 2,          // the file or its folder cannot be read or written
    kQXRegistryBadFormat = 3,        // truncated file, unknown header, or not a dictionary tree
    kQXRegistryAuthFailed = 4,       // altered file or another key
    kQXRegistryReadOnly = 5,         // a handle without a key cannot write
    kQXRegistryNoKey = 6,            // an enciphered file and no key
    kQXRegistryLockFailed = 7,       // the writers' lock could not be taken
    kQXRegistryReferencesRemain = 8, // close result: the handle is still referenced
    kQXRegistryKeyNotFound = 9,      // nothing at the key path
    kQXRegistryNotADictionary = 10,  // the key path goes through a value that is not a dictionary
    kQXRegistryCryptoError = 11,     // the cipher library failed
    kQXRegistryKeyMismatch = 12,     // the file is already open in this process with another key
};

// Opens <domain folder>/<folder>/<file>; the file need not exist (it is created by the first
// write). None on failure (qxRegistryError(nullptr) tells why).
QXRegistryRef qxRegistryCreate(QXRegistryDomain domain, QXRegistryFolderType folderType,
                               const QString& folder, const QString& file,
                               const QXRegistryKeyCallback& keyCallback);
QXRegistryRef qxRegistryCreateWithAbsolutePath(const QString& path, const QXRegistryKeyCallback& keyCallback);

// One more reference; returns the handle.
QXRegistryRef qxRegistryRetain(QXRegistryRef h);
// Drops one reference: 0 when the last one is gone (the handle is freed), 8 when references
// remain, kQXRegistryInvalidArgument for no handle.
int qxRegistryClose(QXRegistryRef h);

// 1 when the file at the location exists, 0 when not, -1 for a bad location.
int qxRegistryIsExistsEx(QXRegistryDomain domain, QXRegistryFolderType folderType, const QString& folder,
                         const QString& file);
// 1 when a file exists at path, else 0. (It is a file test: it knows no key paths.)
int qxRegistryIsExists(const QString& path);
// The full path of a location ("" for a bad one).
QString qxRegistryPath(QXRegistryDomain domain, QXRegistryFolderType folderType, const QString& folder,
                       const QString& file);

bool qxRegistryContainsKey(QXRegistryRef h, const QString& path);
// The value at path (a QVariantMap for an inner path); an invalid QVariant when there is none.
QVariant qxRegistryCopyValue(QXRegistryRef h, const QString& path);
// Typed reads; the default when the key is absent or its value has no such reading.
qint64 qxRegistryCopyIntValue(QXRegistryRef h, const QString& path, qint64 defaultValue = 0);
double qxRegistryCopyDoubleValue(QXRegistryRef h, const QString& path, double defaultValue = 0.0);
bool qxRegistryCopyBoolValue(QXRegistryRef h, const QString& path, bool defaultValue = false);

// Writes value at path, creating the dictionaries on the way; non-zero when written.
// Stored forms: bool, integers, floating point, QString, QByteArray, QDateTime, lists and
// string-keyed maps of these. Setting "" or "/" replaces the whole tree (a map is required).
int qxRegistrySetValue(QXRegistryRef h, const QString& path, const QVariant& value);
int qxRegistrySetIntValue(QXRegistryRef h, const QString& path, qint64 value);
int qxRegistrySetDoubleValue(QXRegistryRef h, const QString& path, double value);
int qxRegistrySetBoolValue(QXRegistryRef h, const QString& path, bool value);

// Removes the key (with its subtree); 1 when something was removed, 0 when not.
int qxRegistryRemoveKey(QXRegistryRef h, const QString& path);

// The last error of the handle's last operation, or with no handle of this thread's last
// operation; 0 for none.
int qxRegistryError(QXRegistryRef h);
QString qxRegistryErrorStr(QXRegistryRef h);

// Reads the tree out of file bytes: enciphered with key, or a plain property list when key is
// empty. For tools and the fuzzer; returns an error code and fills *tree on success.
int qxRegistryDecode(const QByteArray& fileBytes, const QByteArray& key, QVariantMap* tree);
// Enciphers a tree into file bytes (empty on failure).
QByteArray qxRegistryEncode(const QVariantMap& tree, const QByteArray& key);
