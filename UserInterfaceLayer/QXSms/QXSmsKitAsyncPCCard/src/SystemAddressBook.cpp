/*
 * Presents the system address book as rows for lists and number lookups, and writes changes back
 * to it. reload filters the people, makes one top row for each person who has phones and sorts the
 * rows; the rows for single numbers are made when children() is first called. Lookups walk these
 * rows, so they see what the last reload let through. Rows share the person's record with the
 * book: whoever changes its phones must call resetChildren on the row and report the record
 * through m_book.changed before saving.
 */
#include "smskit/SystemAddressBook.h"

#include "smskit/Constants.h"

#include <algorithm>

namespace smskit {

using corvilo::ABLabeledValue;
using corvilo::ABPerson;

static const QString kMobile = QString::fromLatin1(corvilo::kABPhoneMobileLabel);

void PhoneNumber::setNumber(const QString& number)
{
    m_number = number;
    // Kept in step with the number, because rowForNumber compares this form and not the text as
    // entered.
    m_searchNumber = Constants::createSearchNumber(number);
}

const QList<PhoneNumberPtr>& PhoneNumber::children()
{
    // Unset means not built yet, an empty list means built without numbers; this way an empty
    // result is not worked out again. After a change of the phones, resetChildren has to make it
    // unset.
    if (!m_children) {
        m_children.emplace();
        if (m_top && m_abEntry) {
            for (const ABLabeledValue& phone : m_abEntry->phones) {
                if (m_mobileMode && phone.label != kMobile)
                    continue;
                auto row = std::make_shared<PhoneNumber>();
                // The number row points to the same record as its parent and copies the names. It
                // is not marked as top, so it has no children itself.
                row->m_abEntry = m_abEntry;
                row->m_prename = m_prename;
                row->m_name = m_name;
                row->m_fullname = m_fullname;
                row->m_mobileMode = m_mobileMode;
                row->setNumber(phone.value);
                m_children->append(row);
            }
        }
    }
    return *m_children;
}

QString PhoneNumber::valueForKey(const QString& key) const
{
    if (key == QLatin1String("name"))
        return m_name;
    if (key == QLatin1String("prename"))
        return m_prename;
    if (key == QLatin1String("fullname"))
        return m_fullname;
    if (key == QLatin1String("number"))
        return m_number;
    if (key == QLatin1String("searchNumber"))
        return m_searchNumber;
    return {};
}

SystemAddressBook::SystemAddressBook(corvilo::AddressBook& book) : m_book(book) {}

QString SystemAddressBook::getNameOfPerson(const ABPerson& person)
{
    if (!person)
        return QStringLiteral("unknown");
    const QString& last = person->lastName;
    const QString& first = person->firstName;
    // Meier and Anna give "Meier, Anna"; a single name stands alone, the organization is used when
    // both are empty, and "unknown" comes last.
    if (!last.isEmpty() && !first.isEmpty())
        return last + QStringLiteral(", ") + first;
    if (!last.isEmpty())
        return last;
    if (!first.isEmpty())
        return first;
    if (!person->organization.isEmpty())
        return person->organization;
    return QStringLiteral("unknown");
}

bool SystemAddressBook::reload()
{
    auto hasMobile = [](const ABPerson& p) {
        // One mobile number that is not empty is enough to keep the person.
        return std::any_of(p->phones.cbegin(), p->phones.cend(),
                           [](const ABLabeledValue& v) { return v.label == kMobile && !v.value.isEmpty(); });
    };
    auto matchesName = [this](const ABPerson& p) {
        return p->firstName.contains(m_searchName, Qt::CaseInsensitive) ||
               p->lastName.contains(m_searchName, Qt::CaseInsensitive) ||
               p->organization.contains(m_searchName, Qt::CaseInsensitive);
    };
    const bool search = !m_searchName.isEmpty();
    QList<ABPerson> records;
    for (const ABPerson& p : m_book.people()) {
        if (m_mobileMode && !hasMobile(p))
            continue;
        if (search && !matchesName(p))
            continue;
        records.append(p);
    }
    if (records.isEmpty()) {
        // A search without a hit keeps the former rows and returns false; without a search the
        // list is emptied.
        if (!search)
            m_dataArray.clear();
        return false;
    }
    QList<PhoneNumberPtr> rows;
    for (const ABPerson& p : records) {
        if (p->phones.isEmpty())
            continue;
        auto row = std::make_shared<PhoneNumber>();
        row->setMobileMode(m_mobileMode);
        row->setTop();
        row->setAbEntry(p);
        row->setFullname(getNameOfPerson(p));
        row->setPrename(p->firstName);
        row->setName(p->lastName);
        // A company without a person's name is sorted under its organization.
        if (p->firstName.isEmpty() && p->lastName.isEmpty())
            row->setName(p->organization);
        rows.append(row);
    }
    m_dataArray = sortedMembers(rows, m_sortDescriptors);
    // People without phones got no row, so this can be false although records were found.
    return !m_dataArray.isEmpty();
}

PhoneNumberPtr SystemAddressBook::rowForNumber(const QString& number)
{
    // Both sides go through createSearchNumber, so different spellings match as far as it makes
    // them equal. The first row in the current sort order wins.
    const QString wanted = Constants::createSearchNumber(number);
    for (const PhoneNumberPtr& person : std::as_const(m_dataArray)) {
        for (const PhoneNumberPtr& row : person->children()) {
            if (row->searchNumber() == wanted)
                return row;
        }
    }
    return {};
}

QString SystemAddressBook::getNameToNumber(const QString& number)
{
    const PhoneNumberPtr row = rowForNumber(number);
    // A null string means no match; a person found without any name gives "unknown" instead.
    return row ? getNameOfPerson(row->abEntry()) : QString();
}

ABPerson SystemAddressBook::getAbPersonToNumber(const QString& number)
{
    const PhoneNumberPtr row = rowForNumber(number);
    return row ? row->abEntry() : ABPerson();
}

QVariantList SystemAddressBook::getArrayFromItems(const QList<PhoneNumberPtr>& items) const
{
    QVariantList out;
    auto add = [&out](const QString& name, const QString& number) {
        out.append(QVariantMap{{QStringLiteral("name"), name},
                               {QStringLiteral("number"), Constants::stripNumber(number)}});
    };
    for (const PhoneNumberPtr& item : items) {
        if (!item)
            continue;
        // A top row stands for the whole person and yields an entry for each phone, whatever its
        // label; a number row yields just its own.
        if (item->isTop()) {
            if (item->abEntry()) {
                for (const ABLabeledValue& phone : item->abEntry()->phones)
                    add(item->fullname(), phone.value);
            }
        } else {
            add(item->fullname(), item->number());
        }
    }
    return out;
}

bool SystemAddressBook::saveIfChanged()
{
    if (!m_book.hasUnsavedChanges())
        return false;
    const bool saved = m_book.save();
    // The rows are built anew even if saving failed. Pointers to old rows stay valid but are no
    // longer part of the list.
    reload();
    return saved;
}

bool SystemAddressBook::copyToSystem(const QVariantList& entries, const PhoneNumberPtr& item)
{
    for (const QVariant& v : entries) {
        const QVariantMap entry = v.toMap();
        const QString number = entry.value(QStringLiteral("number")).toString();
        // With a person given, the number is added to that record as a mobile number and the
        // entry's name is ignored.
        if (item && item->abEntry()) {
            const ABPerson& person = item->abEntry();
            person->phones.append(ABLabeledValue{kMobile, number});
            item->resetChildren();
            m_book.changed(person);
            continue;
        }
        const QString name = entry.value(QStringLiteral("name")).toString();
        // Split at the commas: "Meier, Anna, Dr." gives the last name "Meier" and the first name
        // "Anna, Dr.". A name without a comma becomes the last name as a whole.
        const QStringList parts = name.split(u',');
        QString last = name;
        QString first;
        if (parts.size() > 1) {
            last = parts.first();
            QStringList rest;
            for (qsizetype i = 1; i < parts.size(); ++i)
                rest.append(parts[i].startsWith(u' ') ? parts[i].mid(1) : parts[i]);
            first = rest.join(QStringLiteral(", "));
        }
        const QList<ABPerson> people = m_book.people();
        // An entry is skipped when one person has both the same names and exactly the same number
        // text; a different spelling of the number makes a new record.
        const bool exists = std::any_of(people.cbegin(), people.cend(), [&](const ABPerson& p) {
            return p->lastName == last && p->firstName == first &&
                   std::any_of(p->phones.cbegin(), p->phones.cend(),
                               [&](const ABLabeledValue& ph) { return ph.value == number; });
        });
        if (exists)
            continue;
        auto person = std::make_shared<corvilo::ABRecord>();
        person->lastName = last;
        person->firstName = first;
        person->phones = {ABLabeledValue{kMobile, number}};
        m_book.addRecord(person);
    }
    // False also means that there was nothing to save, for instance when all entries existed
    // already.
    return saveIfChanged();
}

void SystemAddressBook::removeItem(const PhoneNumberPtr& item)
{
    if (!item || !item->abEntry())
        return;
    // Removes the person's whole record. The list is not loaded again here, so the row stays in
    // m_dataArray until the next reload.
    m_book.removeRecord(item->abEntry());
    if (m_book.hasUnsavedChanges())
        m_book.save();
}

void SystemAddressBook::onItemRemoveChildAtIndex(const PhoneNumberPtr& item, int index)
{
    if (!item || !item->abEntry())
        return;
    const ABPerson& person = item->abEntry();
    // The index is a position in person->phones; one outside it changes nothing.
    if (index < 0 || index >= person->phones.size())
        return;
    person->phones.removeAt(index);
    item->resetChildren();
    m_book.changed(person);
    if (m_book.hasUnsavedChanges())
        m_book.save();
}

// -1, 0, 1 for a before, equal to, after b; empty values go last whatever the direction.
static int compareValues(const QString& a, const QString& b, bool ascending)
{
    // Decided before the direction is applied, so a descending sort does not bring empty values to
    // the front.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    if (a.isEmpty())
        return 0;
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    const int sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return ascending ? sign : -sign;
}

QList<PhoneNumberPtr> SystemAddressBook::sortedMembers(const QList<PhoneNumberPtr>& rows,
                                                       const QList<SortDescriptor>& descriptors)
{
    // The first descriptor alone counts; without one the rows are sorted by name, ascending.
    const SortDescriptor d = descriptors.isEmpty() ? SortDescriptor{QStringLiteral("name"), true} : descriptors.first();
    QString other;
    if (d.key == QLatin1String("name"))
        other = QStringLiteral("prename");
    else if (d.key == QLatin1String("prename"))
        other = QStringLiteral("name");
    QList<PhoneNumberPtr> out = rows;
    std::stable_sort(out.begin(), out.end(), [&](const PhoneNumberPtr& a, const PhoneNumberPtr& b) {
        int c = compareValues(a->valueForKey(d.key), b->valueForKey(d.key), d.ascending);
        // Equal names are ordered by first name and the other way round, in the same direction.
        // For other keys the stable sort keeps equal rows in their former order.
        if (c == 0 && !other.isEmpty())
            c = compareValues(a->valueForKey(other), b->valueForKey(other), d.ascending);
        return c < 0;
    });
    return out;
}

void SystemAddressBook::sortedMembersUsingSortDescriptors(const QList<SortDescriptor>& descriptors)
{
    // Sorts the present rows without reading the book. m_sortDescriptors is left as it is, and the
    // next reload sorts by that.
    m_dataArray = sortedMembers(m_dataArray, descriptors);
}

}  // namespace smskit
