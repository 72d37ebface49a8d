// The user's address book: a folder of vCard files, one record (a person or a group) per ".vcf".
// Records are shared objects: a reload updates them in place, so holders keep valid pointers.
// Changes are marked with changed(), added or removed, and written by save(), which rewrites only
// the changed files, each atomically. Files that are not vCards are ignored and never rewritten.
#pragma once

#include "corvilo/vcard.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

namespace corvilo {

using ABPerson = std::shared_ptr<ABRecord>;

class AddressBook : public QObject {
    Q_OBJECT

public:
    // A book over `dir`; `watch` reloads it when the folder changes.
    explicit AddressBook(const QString& dir, bool watch = false, QObject* parent = nullptr);

    // The book of the user: CORVILO_CONTACTS_DIR, else $XDG_DATA_HOME/contacts; watched.
    static AddressBook& shared();
    static QString defaultDirectory();

    QString directory() const { return m_dir; }

    // People (records that are not groups) and groups, in file-name order.
    QList<ABPerson> people() const;
    QList<ABPerson> groups() const;
    ABPerson recordForUid(const QString& uid) const;
    // The people of a group, in member order; unknown members are left out.
    QList<ABPerson> membersOfGroup(const ABPerson& group) const;

    // Adds a new record (a UID is made when it has none).
    void addRecord(const ABPerson& record);
    void removeRecord(const ABPerson& record);
    // Marks a record as changed.
    void changed(const ABPerson& record);
    bool hasUnsavedChanges() const;
    // Writes the changed records and deletes the removed ones; false when a file could not be written.
    bool save();
    // Reads the folder again; unsaved changes are dropped.
    void reload();

Q_SIGNALS:
    void databaseChanged();

private:
    QString fileFor(const ABPerson& record);
    void watchFolder();

    QString m_dir;
    QList<ABPerson> m_records;               // file-name order, new records at the end
    QHash<const ABRecord*, QString> m_files; // record -> file path
    QSet<const ABRecord*> m_dirty;
    QStringList m_removedFiles;
    QFileSystemWatcher* m_watcher = nullptr;
};

}  // namespace corvilo
