#include "qxsms/QXSelectToolViewList.h"

#include <QHeaderView>
#include <QPainter>

#include <cmath>

// --- the rows ----------------------------------------------------------------------------------

class QXSelectToolViewList::Model : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setItems(const QList<SelectToolItem>& items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    const QList<SelectToolItem>& items() const { return m_items; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const SelectToolItem& item = m_items.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return item.text;
        case kImageRole:
            return item.image;
        case kIdentifierRole:
            return item.identifier;
        case kSeparatorRole:
            return item.text.isEmpty();
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || m_items.at(index.row()).text.isEmpty())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    QList<SelectToolItem> m_items;
};

// --- drawing -----------------------------------------------------------------------------------

QRect SelectToolViewCell::imageRect(const QRect& frame, const QSize& imageSize)
{
    if (imageSize.isEmpty())
        return {};
    const int h = frame.height();
    const int w = int(std::lround(double(imageSize.width()) * h / imageSize.height()));
    return {frame.x() + kImageInset, frame.y(), w, h};
}

QRect SelectToolViewCell::textRect(const QRect& frame, const QSize& imageSize)
{
    const QRect image = imageRect(frame, imageSize);
    if (image.isNull())
        return frame;
    const int strip = image.width() + 20;
    return frame.adjusted(strip, 0, 0, 0);
}

void SelectToolViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect frame = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    if (index.data(QXSelectToolViewList::kSeparatorRole).toBool()) {
        painter->fillRect(frame.adjusted(3, 3, -3, -3), option.palette.text());
        painter->restore();
        return;
    }
    if (selected)
        painter->fillRect(frame, option.palette.highlight());
    const QImage image = index.data(QXSelectToolViewList::kImageRole).value<QImage>();
    const QRect target = imageRect(frame, image.size());
    if (!target.isNull())
        painter->drawImage(target, image);
    const QRect text = textRect(frame, image.size());
    painter->setPen(selected ? Qt::white : Qt::black);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();

    if (const auto* list = qobject_cast<const QXSelectToolViewList*>(option.widget)) {
        const auto [drawer, context] = list->slaveDrawInfo(index.data(QXSelectToolViewList::kIdentifierRole).toString());
        if (drawer) {
            painter->save();
            drawer->drawSlave(*painter, target.isNull() ? frame : text, const_cast<QWidget*>(option.widget), context);
            painter->restore();
        }
    }
}

QSize SelectToolViewCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QImage image = index.data(QXSelectToolViewList::kImageRole).value<QImage>();
    if (!image.isNull())
        size.rwidth() += kImageInset + image.width();
    return size;
}

// --- the list ----------------------------------------------------------------------------------

QXSelectToolViewList::QXSelectToolViewList(QWidget* parent) : QTableView(parent), m_model(new Model(this))
{
    setModel(m_model);
    setItemDelegate(new SelectToolViewCell(this));
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

bool QXSelectToolViewList::initQXSelectToolViewList(const QList<SelectToolItem>& items)
{
    m_slaveDrawInfos.clear();
    m_model->setItems(items);
    setRowHeight(m_rowHeight);
    return true;
}

void QXSelectToolViewList::setRowHeight(int height)
{
    m_rowHeight = height;
    for (int row = 0; row < m_model->rowCount(); ++row)
        QTableView::setRowHeight(row, m_model->items().at(row).text.isEmpty() ? SelectToolViewCell::kSeparatorHeight
                                                                             : height);
}

QString QXSelectToolViewList::getSelectedIdentify() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data(kIdentifierRole).toString();
}

void QXSelectToolViewList::selectIdentify(const QString& identifier)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->items().at(row).identifier == identifier) {
            if (m_model->flags(m_model->index(row, 0)) & Qt::ItemIsSelectable)
                selectRow(row);
            return;
        }
    }
}

QRect QXSelectToolViewList::frameForIdentify(const QString& identifier) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->items().at(row).identifier == identifier)
            return visualRect(m_model->index(row, 0));
    return {};
}

void QXSelectToolViewList::setIdentSlaveDrawInfo(SlaveDrawInfo* drawer, const QVariant& context,
                                                 const QString& identifier)
{
    m_slaveDrawInfos.insert(identifier, {drawer, context});
    viewport()->update();
}

void QXSelectToolViewList::removeIdentSlaveDrawInfo(const QString& identifier)
{
    m_slaveDrawInfos.remove(identifier);
    viewport()->update();
}

void QXSelectToolViewList::removeAllIdentSlaveDrawInfos()
{
    m_slaveDrawInfos.clear();
    viewport()->update();
}

std::pair<SlaveDrawInfo*, QVariant> QXSelectToolViewList::slaveDrawInfo(const QString& identifier) const
{
    return m_slaveDrawInfos.value(identifier, {nullptr, QVariant()});
}
