/*
 * Builds what the report window shows and searches. The outline model copies the item tree into
 * one flat vector, where a model index carries its item's position and position 0 is the hidden
 * root; names are still looked up in the data source when drawn, so the source must outlive its
 * use by the model. The table model sorts its own list of records. The array controller holds
 * lines or records and filters them on request, leaving the full content in place. The access-code
 * dialog hands its text to the caller after it is accepted.
 */
#include "QXSIViews.h"

#include "SILocalization.h"
#include "ui_support_info_access_win.h"

#include <QCollator>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

// The reset makes views drop their old indexes, whose stored positions would otherwise point into
// the rebuilt vector. A null source leaves just the root, so the outline is empty.
void QXCVLSupportInfoOutlineModel::setDataSource(const QXCVLSupportInfoContentDataSource* source)
{
    beginResetModel();
    m_source = source;
    m_items.clear();
    m_items.push_back(Item{});
    if (source)
        addChildren(0, QString(), 0);
    endResetModel();
}

void QXCVLSupportInfoOutlineModel::addChildren(int parentIndex, const QString& name, int depth)
{
    // The depth limit ends the recursion if items contain each other in a circle.
    if (depth > 32 || !m_source->isItemExpandable(name))
        return;
    QStringList children;
    try {
        children = m_source->getOrderedChildItemsForItem(name);
    } catch (const SIException&) {
        // An item whose children cannot be listed stays in the outline as a leaf.
        return;
    }
    for (const QString& child : children) {
        // An order file may name items the tree lacks; they are not listed.
        if (!m_source->getValueByKey(child))
            continue;
        const int at = int(m_items.size());
        // The row is the parent's child count before this child is added: 2 for the third. Items
        // are reached by position throughout, because push_back may move the vector and leave
        // references dangling.
        m_items.push_back(Item{child, parentIndex, int(m_items[std::size_t(parentIndex)].children.size()), {}});
        m_items[std::size_t(parentIndex)].children.push_back(at);
        addChildren(at, child, depth + 1);
    }
}

QModelIndex QXCVLSupportInfoOutlineModel::indexOfItem(const QString& name) const
{
    // Starts after the root. Items are stored depth first, so a name that occurs twice gives its
    // first place in the outline.
    for (std::size_t i = 1; i < m_items.size(); ++i) {
        if (m_items[i].name == name)
            return createIndex(m_items[i].row, 0, quintptr(i));
    }
    return {};
}

QString QXCVLSupportInfoOutlineModel::itemAt(const QModelIndex& index) const
{
    return index.isValid() ? m_items[index.internalId()].name : QString();
}

QModelIndex QXCVLSupportInfoOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    const std::size_t p = parent.isValid() ? parent.internalId() : 0;
    // Before the first setDataSource() the vector lacks even a root, and this check then yields an
    // invalid index.
    if (column != 0 || p >= m_items.size() || row < 0 || std::size_t(row) >= m_items[p].children.size())
        return {};
    return createIndex(row, 0, quintptr(m_items[p].children[std::size_t(row)]));
}

QModelIndex QXCVLSupportInfoOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int p = m_items[child.internalId()].parent;
    // Top-level items have the root at position 0 as parent, which Qt expects to see as an invalid
    // index.
    if (p <= 0)
        return {};
    return createIndex(m_items[std::size_t(p)].row, 0, quintptr(p));
}

int QXCVLSupportInfoOutlineModel::rowCount(const QModelIndex& parent) const
{
    // In a tree model only column 0 has children. An invalid parent has column -1 and passes as
    // the root.
    if (parent.column() > 0)
        return 0;
    const std::size_t p = parent.isValid() ? parent.internalId() : 0;
    return p < m_items.size() ? int(m_items[p].children.size()) : 0;
}

QVariant QXCVLSupportInfoOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QString& name = m_items[index.internalId()].name;
    if (role == Qt::DisplayRole)
        return m_source ? m_source->objectValueForItem(name) : name;
    if (role == Qt::UserRole)
        return name;
    return {};
}

QXCVLSITableDataSource::QXCVLSITableDataSource(const QVariantList& records, const QStringList& columns,
                                               const QFont& font, const QFont& boldFont, QObject* parent)
    : QAbstractTableModel(parent), m_records(records), m_columns(columns), m_font(font), m_boldFont(boldFont)
{
}

QVariant QXCVLSITableDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() >= m_columns.size())
        return {};
    const QVariantMap record = m_records[index.row()].toMap();
    if (role == Qt::DisplayRole)
        return record.value(m_columns[index.column()]).toString();
    // A record without this key reads as false and gets the normal font.
    if (role == Qt::FontRole)
        return record.value(QStringLiteral("hidden:profile_state")).toBool() ? m_boldFont : m_font;
    return {};
}

QVariant QXCVLSITableDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return SILocalizedString(m_columns[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void QXCVLSITableDataSource::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size())
        return;
    const QString key = m_columns[column];
    QCollator collator;
    // Compares digit runs as numbers, so "item 2" comes before "item 10".
    collator.setNumericMode(true);
    beginResetModel();
    // Rows with equal keys keep their present order in both directions, so sorting by one column
    // and then another leaves the first order inside ties.
    std::stable_sort(m_records.begin(), m_records.end(), [&](const QVariant& a, const QVariant& b) {
        const int c = collator.compare(a.toMap().value(key).toString(), b.toMap().value(key).toString());
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    endResetModel();
}

void QXSIArrayController::setContentText(const QString& text)
{
    // A search belongs to the content it was typed for, so new content starts unfiltered.
    m_searchString.clear();
    m_text = true;
    QStringList lines = text.split('\n');
    // Text without any "\n" is split at "\r" instead: "a\rb" gives two lines. Text with neither
    // stays one line.
    if (lines.size() == 1)
        lines = text.split('\r');
    m_content.clear();
    for (const QString& l : lines)
        m_content << l;
}

void QXSIArrayController::setContent(const QVariantList& records)
{
    m_searchString.clear();
    m_text = false;
    m_content = records;
}

// Only values are searched, not keys, and only strings and nested maps; numbers and lists do not
// match.
bool QXSIArrayController::findInDictionary(const QVariantMap& record, const QString& text)
{
    for (auto it = record.begin(); it != record.end(); ++it) {
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::QString && v.toString().contains(text, Qt::CaseInsensitive))
            return true;
        if (v.typeId() == QMetaType::QVariantMap && findInDictionary(v.toMap(), text))
            return true;
    }
    return false;
}

QVariantList QXSIArrayController::arrangedObjects() const
{
    if (m_searchString.isEmpty())
        return m_content;
    // Collected into a new list, so clearing the search string brings all of the content back.
    QVariantList kept;
    for (const QVariant& v : m_content) {
        if (v.typeId() == QMetaType::QString && v.toString().contains(m_searchString, Qt::CaseInsensitive))
            kept << v;
        else if (v.typeId() == QMetaType::QVariantMap && findInDictionary(v.toMap(), m_searchString))
            kept << v;
    }
    return kept;
}

QXCVLSIAccessCodeWindowCtrl::QXCVLSIAccessCodeWindowCtrl(QWidget* parent) : QDialog(parent)
{
    // The form object may go out of scope: the widgets it creates are children of this dialog, so
    // the pointers kept below stay valid.
    Ui::QXCVLSIAccessCodeForm ui;
    ui.setupUi(this);
    setObjectName(QStringLiteral("support_info_access_win"));
    setWindowFlags(Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::WindowModal);
    m_field = ui.accessCodeTextField;
    m_ok = ui.accessCodeOkButton;
    m_field->clear();
    // Set by hand because textChanged is connected only afterwards.
    m_ok->setEnabled(false);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The text is returned as typed; a single space is enough to enable OK.
QString QXCVLSIAccessCodeWindowCtrl::accessCode() const { return m_field->text(); }
