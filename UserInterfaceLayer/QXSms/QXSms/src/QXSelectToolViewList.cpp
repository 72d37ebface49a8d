#include "qxsms/QXSelectToolViewList.h"

#include <QDataStream>
#include <QEasingCurve>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

// --- the rows ----------------------------------------------------------------------------------

class QXSelectToolViewList::Model : public QAbstractTableModel {
public:
    explicit Model(QXSelectToolViewList* list) : QAbstractTableModel(list), m_list(list) {}
    void setItems(const QList<SelectToolItem>& items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    const QList<SelectToolItem>& items() const { return m_items; }
    QString dragType;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const SelectToolItem& item = m_items.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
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
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || !m_items.at(index.row()).editable)
            return false;
        const QString text = value.toString();
        if (text.isEmpty() || text == m_items.at(index.row()).text)
            return false;
        m_items[index.row()].text = text;
        Q_EMIT dataChanged(index, index);
        Q_EMIT m_list->itemRenamed(index.row(), text);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || m_items.at(index.row()).text.isEmpty())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_items.at(index.row()).editable)
            f |= Qt::ItemIsEditable;
        if (m_items.at(index.row()).movable && !dragType.isEmpty())
            f |= Qt::ItemIsDragEnabled;
        return f;
    }
    QStringList mimeTypes() const override { return dragType.isEmpty() ? QStringList() : QStringList{dragType}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QList<int> rows;
        for (const QModelIndex& i : indexes) {
            if (!(flags(i) & Qt::ItemIsDragEnabled))
                return nullptr;  // one row that may not move: no drag
            if (!rows.contains(i.row()))
                rows.append(i.row());
        }
        if (rows.isEmpty() || dragType.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(dragType, encodeRows(rows));
        return data;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    QXSelectToolViewList* m_list;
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

QRect SelectToolViewCell::editRect(const QRect& frame, const QSize& imageSize)
{
    const QRect image = imageRect(frame, imageSize);
    return image.isNull() ? frame : frame.adjusted(image.width() + kImageInset, 0, 0, 0);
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

void SelectToolViewCell::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
}

void SelectToolViewCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    editor->setGeometry(editRect(option.rect, index.data(QXSelectToolViewList::kImageRole).value<QImage>().size()));
}

// --- the pulse ---------------------------------------------------------------------------------

SelectToolAnimation::SelectToolAnimation(corvilo::Clock& clock, std::function<void(double)> setCurrentProgress)
    : m_clock(clock), m_timer(clock.createTimer()), m_setCurrentProgress(std::move(setCurrentProgress))
{
    m_timer->setCallback([this] {
        const double t = std::min(1.0, double((m_clock.monotonic() - m_started).count()) / kDurationMs);
        if (t >= 1.0)
            m_timer->stop();
        m_setCurrentProgress(QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t));
    });
}

void SelectToolAnimation::start()
{
    m_started = m_clock.monotonic();
    m_timer->start(corvilo::Millis(kStepMs), true);
}

void SelectToolAnimation::stop()
{
    m_timer->stop();
}

// --- the list ----------------------------------------------------------------------------------

QXSelectToolViewList::QXSelectToolViewList(QWidget* parent)
    : QTableView(parent), m_model(new Model(this)), m_clock(&corvilo::Clock::system())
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
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

QXSelectToolViewList::~QXSelectToolViewList()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    if (m_pulseAnimation)
        m_pulseAnimation->stop();
}

bool QXSelectToolViewList::initQXSelectToolViewList(const QList<SelectToolItem>& items)
{
    m_slaveDrawInfos.clear();
    removeAllIdentSlaveTracking();
    m_model->setItems(items);
    setRowHeight(m_rowHeight);
    setToolTip(QString());
    updateTrackingRect();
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

// --- tracking areas ----------------------------------------------------------------------------

void QXSelectToolViewList::setIdentSlaveTracking(SlaveTracking* tracker, const QVariant& context,
                                                 const QString& identifier)
{
    removeIdentSlaveTracking(identifier);
    m_trackingTagInfos.insert(identifier, Tracking{tracker, context, 0, {}});
    updateTrackingRect();
}

void QXSelectToolViewList::removeIdentSlaveTracking(const QString& identifier)
{
    auto it = m_trackingTagInfos.find(identifier);
    if (it == m_trackingTagInfos.end())
        return;
    clearTrackingRect(*it);
    m_trackingTagInfos.erase(it);
    if (m_inside == identifier)
        m_inside.clear();
}

void QXSelectToolViewList::removeAllIdentSlaveTracking()
{
    for (Tracking& entry : m_trackingTagInfos)
        clearTrackingRect(entry);
    m_trackingTagInfos.clear();
    m_inside.clear();
}

void QXSelectToolViewList::clearTrackingRect(Tracking& entry)
{
    if (entry.number != 0) {
        entry.number = 0;
        entry.area = QRect();
    }
}

QRect QXSelectToolViewList::trackingArea(const QString& identifier) const
{
    const auto it = m_trackingTagInfos.constFind(identifier);
    return it == m_trackingTagInfos.constEnd() ? QRect() : it->area;
}

void QXSelectToolViewList::updateTrackingRect()
{
    for (auto it = m_trackingTagInfos.begin(); it != m_trackingTagInfos.end(); ++it) {
        clearTrackingRect(*it);
        if (isHidden() || !it->tracker || !it->tracker->doSlaveTracking(it->context))
            continue;
        it->area = it->tracker->getSlaveWithFrame(frameForIdentify(it.key()), this, it->context);
        it->number = ++m_nextTrackNumber;
    }
}

void QXSelectToolViewList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    QString inside;
    for (auto it = m_trackingTagInfos.cbegin(); it != m_trackingTagInfos.cend(); ++it)
        if (it->number != 0 && it->area.contains(at)) {
            inside = it.key();
            break;
        }
    if (inside != m_inside) {
        const QString left = std::exchange(m_inside, inside);
        const auto old = m_trackingTagInfos.constFind(left);
        if (old != m_trackingTagInfos.constEnd() && old->tracker)
            old->tracker->leaveSlaveTracking(this, old->context);
        const auto now = m_trackingTagInfos.constFind(inside);
        if (now != m_trackingTagInfos.constEnd() && now->tracker)
            now->tracker->enterSlaveTracking(frameForIdentify(inside), this, now->context);
    }
    QTableView::mouseMoveEvent(event);
}

bool QXSelectToolViewList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave && !m_inside.isEmpty()) {
        const auto old = m_trackingTagInfos.constFind(std::exchange(m_inside, QString()));
        if (old != m_trackingTagInfos.constEnd() && old->tracker)
            old->tracker->leaveSlaveTracking(this, old->context);
    }
    return QTableView::viewportEvent(event);
}

void QXSelectToolViewList::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    updateTrackingRect();
}

void QXSelectToolViewList::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (QWidget* w = window(); w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
    updateTrackingRect();
}

void QXSelectToolViewList::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    updateTrackingRect();
}

bool QXSelectToolViewList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Close)
        windowWillClose();
    return QTableView::eventFilter(watched, event);
}

void QXSelectToolViewList::windowWillClose()
{
    removeAllIdentSlaveDrawInfos();
    removeAllIdentSlaveTracking();
}

// --- the pulse and the selection -----------------------------------------------------------------

void QXSelectToolViewList::setAnimationItem(QObject*, bool on)
{
    if (!on || m_pulsTimer)
        return;
    m_pulsTimer = m_clock->createTimer();
    m_pulsTimer->setCallback([this] { pulseIdleTimer(); });
    m_pulsTimer->start(corvilo::Millis(kPulseIntervalMs), true);
}

bool QXSelectToolViewList::canPulse() const
{
    return !isHidden() && window()->isVisible();
}

void QXSelectToolViewList::pulseIdleTimer()
{
    if (!canPulse())
        return;
    m_pulsMod = !m_pulsMod;
    m_pulseAnimation.reset();
    m_pulseAnimation = std::make_unique<SelectToolAnimation>(*m_clock, [this](double p) {
        m_curAlpha = m_pulsMod ? p * 0.7 + 0.23 : (0.7 - p * 0.7) + 0.23;
        viewport()->update();
    });
    m_pulseAnimation->start();
}

void QXSelectToolViewList::setDragType(const QString& type)
{
    m_model->dragType = type;
    setDragEnabled(!type.isEmpty());
    setDragDropMode(type.isEmpty() ? QAbstractItemView::NoDragDrop : QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
}

QByteArray QXSelectToolViewList::encodeRows(const QList<int>& rows)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows;
    return bytes;
}

QList<int> QXSelectToolViewList::decodeRows(const QByteArray& bytes)
{
    QList<int> rows;
    QDataStream in(bytes);
    in >> rows;
    return in.status() == QDataStream::Ok ? rows : QList<int>();
}

void QXSelectToolViewList::paintEvent(QPaintEvent* event)
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        const QRect row = visualRect(selected.first()).adjusted(0, 0, viewport()->width(), 0) & viewport()->rect();
        if (!row.isEmpty()) {
            static const QImage highlight(QStringLiteral(":/qxsms/SelectToolViewColor.png"));
            QPainter painter(viewport());
            if (highlight.isNull())
                painter.fillRect(row, palette().highlight());
            else
                painter.drawImage(row, highlight);
        }
    }
    QTableView::paintEvent(event);
}
