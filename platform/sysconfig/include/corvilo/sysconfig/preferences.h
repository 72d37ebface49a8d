// The persistent network preferences: one property-list file of network services and sets,
// read and changed under an exclusive lock (flock on a sibling lock file, held between lock()
// and unlock(); other processes wait or fail), stored by an atomic rewrite (mode 0600: the file
// holds PPP passwords) and applied by mirroring the current set into the live store's "Setup:"
// keys.
//
// Paths address nested dictionaries of the file, such as "/NetworkServices/<id>/PPP". A
// dictionary holding the key "__LINK__" is a link to the path it names; reads and writes
// follow links.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvilo::sysconfig {

class LiveStore;

class Preferences {
public:
    // The file; by default <sysconfig dir>/preferences.plist, taken when lock() is called.
    explicit Preferences(QString file = {});
    ~Preferences();  // releases the lock, dropping changes that were not committed
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    static QString defaultFile();
    QString file() const;
    QString lockFile() const;  // <file>.lock

    // Takes the lock (waiting for other holders when wait is true) and reads the file; a
    // missing file gives the seed. False, with errorString(), when the lock is not obtained, the
    // folder is not this process's own (paths::makeOwnedClosedDirectory), or the file is
    // unreadable, damaged or refused as readCommitted() does (the file is left untouched and the
    // lock released).
    bool lock(bool wait = true);
    bool isLocked() const { return m_lockFd >= 0; }
    // Releases the lock. Changes not committed are dropped.
    bool unlock();

    // The value at a path (a dictionary, following links), or nullopt.
    std::optional<QVariantMap> value(const QString& path) const;
    // Writes a dictionary at a path, creating missing parents. Needs the lock.
    bool setValue(const QString& path, const QVariantMap& value);
    // Makes the path a link to another path. Needs the lock.
    bool setLink(const QString& path, const QString& target);
    // Removes the dictionary at a path. Needs the lock.
    bool remove(const QString& path);
    // The current set's path ("/Sets/0"), or "" when the file has none.
    QString currentSet() const;
    // The whole content as read or changed.
    const QVariantMap& content() const { return m_content; }

    // Stores the content atomically (temporary file + rename, mode 0600). Needs the lock.
    bool commit();
    // Mirrors the stored or changed current set into the store's "Setup:" keys and announces
    // the change. Needs the lock.
    bool apply(LiveStore& store);

    QString errorString() const { return m_error; }
    // Why the last lock() failed: the file or its folder could not be reached or read
    // (Access), or the lock was not obtained (Lock).
    enum class Failure { None, Access, Lock };
    Failure failure() const { return m_failure; }

    // A fresh file: an empty current set "/Sets/0" with its global IPv4 dictionary and an
    // empty service order.
    static QVariantMap seed();
    // The committed content without taking the lock (commits are atomic renames); the seed
    // when there is no file; nullopt when the file is damaged, or is not a file of this
    // process's user or root closed to writes of others (paths::isOwnedClosedFile).
    static std::optional<QVariantMap> readCommitted(const QString& file = {}, QString* error = nullptr);
    // Parses the file's bytes: an XML property list holding a dictionary. Binary lists and
    // bytes that no XML document holds (NUL) are refused.
    static std::optional<QVariantMap> parseContent(const QByteArray& bytes, QString* error = nullptr);
    // The "Setup:" keys of a content's current set.
    static QVariantMap setupKeys(const QVariantMap& content);
    // Replaces the store's "Setup:" keys by those of the committed content. False when the file
    // is damaged.
    static bool mirrorCommitted(LiveStore& store, const QString& file = {});

private:
    bool needLock();
    QString m_fixedFile;
    QString m_file;
    int m_lockFd = -1;
    QVariantMap m_content;
    QString m_error;
    Failure m_failure = Failure::None;
};

}  // namespace corvilo::sysconfig
