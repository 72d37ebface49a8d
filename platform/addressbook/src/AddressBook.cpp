/*
 * Keeps the records of one folder in memory and carries changes between the two. reload() parses
 * the card files and replaces the whole in-memory state; save() first deletes the files of removed
 * records, then writes the marked ones. m_files and m_dirty are keyed by raw record pointers, so
 * an entry is only good while m_records holds that record. Edits made through a returned pointer
 * go unnoticed until changed() marks them. A reload, and a save that gets through its loop, end in
 * watchFolder(), which renews the file watches.
 */
#include "corvilo/AddressBook.h"

#include "corvilo/paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace corvilo {

// One person's card with a picture stays far below this.
constexpr qint64 kMaxCardSize = 8 * 1024 * 1024;

AddressBook::AddressBook(const QString& dir, bool watch, QObject* parent) : QObject(parent), m_dir(dir)
{
    if (watch) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AddressBook::reload);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &AddressBook::reload);
    }
    // The watcher must exist by now, because reload() ends in watchFolder(), which does nothing
    // without one. The databaseChanged() sent from here comes before anyone can connect to it.
    reload();
}

// An empty variable counts as unset. path() drops the last folder name, so a user data folder /a/b
// gives /a/contacts.
QString AddressBook::defaultDirectory()
{
    const QString env = qEnvironmentVariable("CORVILO_CONTACTS_DIR");
    if (!env.isEmpty())
        return env;
    // The parent of the per-user data folder is $XDG_DATA_HOME (under CORVILO_ROOT when set).
    return QFileInfo(paths::userDataDir()).path() + QStringLiteral("/contacts");
}

AddressBook& AddressBook::shared()
{
    // Made at the first call and not deleted, so later changes of the environment have no effect
    // and no destructor runs at exit.
    static AddressBook* book = new AddressBook(defaultDirectory(), true);
    return *book;
}

QList<ABPerson> AddressBook::people() const
{
    QList<ABPerson> out;
    for (const ABPerson& r : m_records) {
        if (!r->isGroup)
            out.append(r);
    }
    return out;
}

QList<ABPerson> AddressBook::groups() const
{
    QList<ABPerson> out;
    for (const ABPerson& r : m_records) {
        if (r->isGroup)
            out.append(r);
    }
    return out;
}

ABPerson AddressBook::recordForUid(const QString& uid) const
{
    // Both sides are reduced to the bare form, so "urn:uuid:x" finds a record stored as "x". The
    // first match in list order wins.
    const QString bare = bareUid(uid);
    if (bare.isEmpty())
        return {};
    for (const ABPerson& r : m_records) {
        if (bareUid(r->uid) == bare)
            return r;
    }
    return {};
}

QList<ABPerson> AddressBook::membersOfGroup(const ABPerson& group) const
{
    QList<ABPerson> out;
    if (!group)
        return out;
    // A UID listed twice gives its person twice; a group inside the group is left out.
    for (const QString& m : group->members) {
        ABPerson p = recordForUid(m);
        if (p && !p->isGroup)
            out.append(p);
    }
    return out;
}

void AddressBook::addRecord(const ABPerson& record)
{
    // contains() compares pointers, so another object with the same UID still counts as new.
    if (!record || m_records.contains(record))
        return;
    if (record->uid.isEmpty())
        record->uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_records.append(record);
    m_dirty.insert(record.get());
}

void AddressBook::removeRecord(const ABPerson& record)
{
    if (!record || !m_records.removeOne(record))
        return;
    m_dirty.remove(record.get());
    // A record that was not yet given a file has nothing to delete.
    const QString file = m_files.take(record.get());
    if (!file.isEmpty())
        m_removedFiles.append(file);
}

void AddressBook::changed(const ABPerson& record)
{
    if (record && m_records.contains(record))
        m_dirty.insert(record.get());
}

bool AddressBook::hasUnsavedChanges() const
{
    return !m_dirty.isEmpty() || !m_removedFiles.isEmpty();
}

QString AddressBook::fileFor(const ABPerson& record)
{
    QString file = m_files.value(record.get());
    if (!file.isEmpty())
        return file;
    QString base;
    // '/' and '.' are among the replaced characters, so a UID cannot lead out of the folder:
    // "a/b.c" becomes "a_b_c".
    for (QChar c : bareUid(record->uid)) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'@';
        base += plain ? c : u'_';
    }
    if (base.isEmpty())
        base = QStringLiteral("card");
    file = m_dir + u'/' + base + QStringLiteral(".vcf");
    // A name already on disk gets a number: "x.vcf", then "x-2.vcf", "x-3.vcf". The choice is
    // stored, so later saves reuse the same file.
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = m_dir + u'/' + base + u'-' + QString::number(n) + QStringLiteral(".vcf");
    m_files.insert(record.get(), file);
    return file;
}

bool AddressBook::save()
{
    bool ok = true;
    // Removals come first, which frees the names for records written below. A file that is already
    // gone counts as removed.
    for (const QString& file : std::as_const(m_removedFiles)) {
        if (QFile::exists(file) && !QFile::remove(file)) {
            qWarning().noquote() << "AddressBook: cannot remove" << file;
            ok = false;
        }
    }
    m_removedFiles.clear();
    if (!m_dirty.isEmpty() && !QDir().mkpath(m_dir)) {
        qWarning().noquote() << "AddressBook: cannot create" << m_dir;
        return false;
    }
    for (const ABPerson& r : std::as_const(m_records)) {
        if (!m_dirty.contains(r.get()))
            continue;
        QSaveFile f(fileFor(r));
        // The old file stays as it was until commit() replaces it, so a failed write loses no data
        // on disk.
        if (!f.open(QIODevice::WriteOnly) || f.write(writeVCard(*r)) < 0 || !f.commit()) {
            qWarning().noquote() << "AddressBook: cannot write" << f.fileName();
            ok = false;
            continue;
        }
        // Cleared only after the commit; a record that failed stays marked and is tried again by
        // the next save().
        m_dirty.remove(r.get());
    }
    watchFolder();
    return ok;
}

void AddressBook::reload()
{
    // Maps each known path to its record object, so the objects can be used again below.
    QHash<QString, ABPerson> byFile;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        for (const ABPerson& r : std::as_const(m_records)) {
            if (r.get() == it.key())
                byFile.insert(it.value(), r);
        }
    }
    QList<ABPerson> records;
    QHash<const ABRecord*, QString> files;
    const QDir dir(m_dir);
    const QStringList names = dir.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")},
                                            QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Checked before readAll(), so the size is known before memory is taken; a file of exactly
        // 8388608 bytes still passes.
        if (f.size() > kMaxCardSize) {
            // Never read in part: a partly read card saved again would lose the rest.
            qWarning().noquote() << "AddressBook:" << name << "is too large, ignored";
            continue;
        }
        QStringList warnings;
        std::optional<ABRecord> card = readVCard(f.readAll(), &warnings);
        for (const QString& w : warnings)
            qWarning().noquote() << "AddressBook:" << name << w;
        if (!card) {
            qWarning().noquote() << "AddressBook:" << name << "is not a vCard, ignored";
            continue;
        }
        // "anna.b.vcf" gives the UID "anna.b". The record is not marked as changed, so the file is
        // not rewritten for this.
        if (card->uid.isEmpty())
            card->uid = QFileInfo(name).completeBaseName();
        // Assigning into the old object keeps the pointers of its holders current. Records without
        // a readable card file leave the book, though their holders still own them.
        ABPerson r = byFile.value(path);
        if (r)
            *r = std::move(*card);
        else
            r = std::make_shared<ABRecord>(std::move(*card));
        records.append(r);
        files.insert(r.get(), path);
    }
    // Replaced together, since the keys of m_files point at records that m_records keeps alive.
    m_records = records;
    m_files = files;
    m_dirty.clear();
    m_removedFiles.clear();
    watchFolder();
    // Sent last, when lists, marks and watches agree, so a slot can query the book at once.
    Q_EMIT databaseChanged();
}

void AddressBook::watchFolder()
{
    if (!m_watcher)
        return;
    // The watcher drops a file that is deleted or replaced by a rename, as an atomic save does, so
    // the whole list is set anew. The empty checks avoid Qt's warning about empty path lists.
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    // A folder that does not exist yet cannot be watched; save() comes back here after creating
    // it.
    if (QFileInfo(m_dir).isDir()) {
        if (m_watcher->directories().isEmpty())
            m_watcher->addPath(m_dir);
        QStringList files = m_files.values();
        if (!files.isEmpty())
            m_watcher->addPaths(files);
    }
}

}  // namespace corvilo
