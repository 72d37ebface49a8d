/*
 * Keeps a sorted list of search strings, serves it as a one-column table model and stores it in
 * the user defaults. Edits work on a copy that replaceStrings sorts and swaps in, so a row number
 * from before an edit may name another string afterwards. Edits only mark the list as modified;
 * save() writes it.
 */
#include "qxgps/MyTableViewDataSource.h"

#include "QXGpsTexts.h"

#include <corvilo/userdefaults.h>

#include <algorithm>

namespace {

const QString kUserSearchStrings = QStringLiteral("UserSearchStrings");

void sortIgnoringCase(QStringList& list)
{
    // The stable sort keeps strings that differ only in case in their previous order.
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

}  // namespace

MyTableViewDataSource::MyTableViewDataSource(QTableView*, MyTableViewOwner* owner) : m_owner(owner)
{
    // The owner is already called back from here, while this object is still under construction.
    loadForTableView();
    if (m_strings.isEmpty())
        resetForTableView();
}

QStringList MyTableViewDataSource::defaultCategories()
{
    return {gpsText("Airport"), gpsText("Auto Service"), gpsText("Hotel"),
            gpsText("Restaurant"), gpsText("Subway Station"), gpsText("Train Station")};
}

QString MyTableViewDataSource::objectValueForRow(int row) const
{
    // The null string marks a row out of range; data() relies on it to tell that from an empty
    // entry.
    return row >= 0 && row < m_strings.size() ? m_strings.at(row) : QString();
}

int MyTableViewDataSource::indexOfItemWithStringValue(const QString& text) const
{
    const qsizetype i = m_strings.indexOf(text);
    return i < 0 ? kNotFound : static_cast<int>(i);
}

QString MyTableViewDataSource::completedString(const QString& typed) const
{
    if (typed.isEmpty())
        return {};
    // The first hit in sorted order wins: with "Hostel" and "Hotel" in the list, "ho" completes to
    // "Hostel".
    for (const QString& s : m_strings)
        if (s.size() >= typed.size() && QStringView(s).left(typed.size()).compare(typed, Qt::CaseInsensitive) == 0)
            return s;
    return {};
}

void MyTableViewDataSource::replaceStrings(QStringList strings)
{
    sortIgnoringCase(strings);
    // Views drop their indexes and selection on a reset, which is needed because sorting can move
    // any row.
    beginResetModel();
    m_strings = std::move(strings);
    endResetModel();
}

void MyTableViewDataSource::loadForTableView()
{
    QStringList stored;
    // A stored value that is no list gives an empty one here, and the constructor then falls back
    // to the default categories.
    for (const QVariant& v : corvilo::UserDefaults::value(kUserSearchStrings).toList())
        if (v.canConvert<QString>())
            stored.append(v.toString());
    replaceStrings(stored);
    m_modified = false;
    tellOwner();
}

void MyTableViewDataSource::resetForTableView()
{
    replaceStrings(defaultCategories());
    tellOwner();
}

void MyTableViewDataSource::save()
{
    if (!m_modified)
        return;
    if (!corvilo::UserDefaults::setValue(kUserSearchStrings, QVariant(m_strings)))
        qWarning("MyTableViewDataSource.save: the user defaults cannot be written");
    m_modified = false;
    tellOwner();
}

void MyTableViewDataSource::addObject(const QString& text)
{
    if (m_strings.contains(text))
        return;
    QStringList list = m_strings;
    list.append(text);
    replaceStrings(list);
    m_modified = true;
    tellOwner();
}

void MyTableViewDataSource::removeObjectAtIndex(int index)
{
    if (index < 0 || index >= m_strings.size())
        return;
    QStringList list = m_strings;
    list.removeAt(index);
    replaceStrings(list);
    m_modified = true;
    tellOwner();
}

void MyTableViewDataSource::setObjectValue(const QString& text, int row)
{
    // Writing the same text again is no edit and leaves m_modified alone.
    if (row < 0 || row >= m_strings.size() || m_strings.at(row) == text)
        return;
    QStringList list = m_strings;
    list[row] = text;
    // Sorting may move the renamed entry: "Airport" changed to "Zoo" leaves row 0 for the end of
    // the default list.
    replaceStrings(list);
    m_modified = true;
    if (m_owner) {
        m_owner->updateSearchTermFramTable();
        m_owner->updateControlsWithLastState();
    }
}

void MyTableViewDataSource::tellOwner()
{
    if (m_owner)
        m_owner->dataSourceHasBeenModified(this);
}

int MyTableViewDataSource::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : numberOfRowsInTableView();
}

int MyTableViewDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant MyTableViewDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QString s = objectValueForRow(index.row());
    return s.isNull() ? QVariant() : QVariant(s);
}

Qt::ItemFlags MyTableViewDataSource::flags(const QModelIndex& index) const
{
    // Never edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
