// A two-level model of the user's address book for picking recipients and storing SIM phone-book
// entries: person rows that have phone numbers, each with its numbers as children, filtered by a
// search text and optionally by mobile numbers, sorted by name.
#pragma once

#include "corvilo/AddressBook.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace smskit {

class PhoneNumber;
using PhoneNumberPtr = std::shared_ptr<PhoneNumber>;

// One row: a person (top) or one of a person's numbers.
class PhoneNumber {
public:
    QString number() const { return m_number; }
    // Also sets the search form of the number.
    void setNumber(const QString& number);
    QString searchNumber() const { return m_searchNumber; }
    QString fullname() const { return m_fullname; }
    void setFullname(const QString& s) { m_fullname = s; }
    QString name() const { return m_name; }
    void setName(const QString& s) { m_name = s; }
    QString prename() const { return m_prename; }
    void setPrename(const QString& s) { m_prename = s; }
    corvilo::ABPerson abEntry() const { return m_abEntry; }
    void setAbEntry(const corvilo::ABPerson& p) { m_abEntry = p; }
    bool isTop() const { return m_top; }
    void setTop() { m_top = true; }
    bool mobileMode() const { return m_mobileMode; }
    void setMobileMode(bool flag) { m_mobileMode = flag; }

    // A person row's number rows, made on first use; none for a number row.
    const QList<PhoneNumberPtr>& children();
    int numberOfChildren() { return m_top ? int(children().size()) : 0; }
    // Forgets the cached number rows.
    void resetChildren() { m_children.reset(); }

    // The value of a sort key ("name", "prename", "fullname", "number", "searchNumber").
    QString valueForKey(const QString& key) const;

private:
    QString m_number;
    QString m_searchNumber;
    QString m_fullname;
    QString m_name;
    QString m_prename;
    corvilo::ABPerson m_abEntry;
    std::optional<QList<PhoneNumberPtr>> m_children;
    bool m_top = false;
    bool m_mobileMode = false;
};

struct SortDescriptor {
    QString key;
    bool ascending = true;
};

class SystemAddressBook {
public:
    explicit SystemAddressBook(corvilo::AddressBook& book = corvilo::AddressBook::shared());

    // Rebuilds the person rows; true when rows were found. A search that finds nobody keeps the
    // previous rows.
    bool reload();

    int count() const { return int(m_dataArray.size()); }
    PhoneNumberPtr objectAtIndex(int index) const { return m_dataArray.value(index); }
    QList<PhoneNumberPtr> dataArray() const { return m_dataArray; }
    void setDataArray(const QList<PhoneNumberPtr>& rows) { m_dataArray = rows; }
    QString searchName() const { return m_searchName; }
    void setSearchName(const QString& s) { m_searchName = s; }
    void setSortDescriptors(const QList<SortDescriptor>& d) { m_sortDescriptors = d; }
    bool mobileMode() const { return m_mobileMode; }
    void setMobileMode(bool flag) { m_mobileMode = flag; }

    // Last name, ", " and first name; either; the organisation; "unknown".
    static QString getNameOfPerson(const corvilo::ABPerson& person);
    // The first person of the current rows with this number (compared in search form).
    QString getNameToNumber(const QString& number);
    corvilo::ABPerson getAbPersonToNumber(const QString& number);

    // Recipient dictionaries ("name", "number") of the rows; empty when there are none.
    QVariantList getArrayFromItems(const QList<PhoneNumberPtr>& items) const;
    // SIM entries ("name", "number") into the book: as mobile numbers of `item`'s person, or as
    // new people. True when the book was changed and saved.
    bool copyToSystem(const QVariantList& entries, const PhoneNumberPtr& item);
    void removeItem(const PhoneNumberPtr& item);
    void onItemRemoveChildAtIndex(const PhoneNumberPtr& item, int index);

    // A sorted copy (first descriptor only; without one: "name" ascending).
    static QList<PhoneNumberPtr> sortedMembers(const QList<PhoneNumberPtr>& rows,
                                               const QList<SortDescriptor>& descriptors);
    void sortedMembersUsingSortDescriptors(const QList<SortDescriptor>& descriptors);

private:
    PhoneNumberPtr rowForNumber(const QString& number);
    bool saveIfChanged();

    corvilo::AddressBook& m_book;
    QList<PhoneNumberPtr> m_dataArray;
    QList<SortDescriptor> m_sortDescriptors;
    bool m_mobileMode = false;
    QString m_searchName;
};

}  // namespace smskit
