#include "cvl/runtimewindow.h"

#include "cvl/modulutils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace cvl {
namespace {

// A canvas: its backdrop picture from the top-left corner at the picture's own size.
class CanvasWidget : public QWidget {
public:
    using QWidget::QWidget;
    void setPicture(const QImage& picture)
    {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

// Forwards focus, mouse and key events of a widget to the control's bound handlers.
class EventForwarder : public QObject {
public:
    EventForwarder(RuntimeControl& control, QObject* parent) : QObject(parent), m_control(control) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: m_control.window().raiseEvent(m_control, "GotFocus"); break;
        case QEvent::MouseButtonPress: m_control.window().raiseEvent(m_control, "MouseDown"); break;
        case QEvent::KeyPress: m_control.window().raiseEvent(m_control, "KeyDown"); break;
        default: break;
        }
        return false;
    }

private:
    RuntimeControl& m_control;
};

// Rows of a list box all have the list's row height.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
    }
    int height = 17;
};

// The heading row of a list box is one row high.
class ListHeading : public QHeaderView {
public:
    explicit ListHeading(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
    QSize sizeHint() const override { return QSize(QHeaderView::sizeHint().width(), height); }
    int height = 17;
};

// A row sorts by the text of the list's sort column, in the user's collation.
class ListRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};

constexpr int TagRole = Qt::UserRole + 1;

class ListBoxWidget : public QTreeWidget {
public:
    ListBoxWidget(const ControlRecord& r, QWidget* parent) : QTreeWidget(parent)
    {
        m_heading = new ListHeading(this);
        setHeader(m_heading);
        m_rows = new RowHeightDelegate(this);
        setItemDelegate(m_rows);
        setColumnCount(qMax(1, r.value));
        setHeaderLabels(QStringList(columnCount(), QString()));
        setHeaderHidden((r.flags & ControlFlag::Heading) == 0);
        m_heading->setStretchLastSection(true);
        m_heading->setSectionsMovable(false);
        m_heading->setSectionResizeMode((r.flags & ControlFlag::ResizableColumns) ? QHeaderView::Interactive
                                                                                   : QHeaderView::Fixed);
        const QStringList widths = r.design ? QString::fromLatin1(r.design).split(u',', Qt::SkipEmptyParts) : QStringList();
        for (int c = 0; c < widths.size() && c < columnCount(); ++c)
            if (const int w = widths[c].trimmed().toInt(); w > 0)
                setColumnWidth(c, w);
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setVerticalScrollBarPolicy((r.flags & ControlFlag::ScrollBarVertical) ? Qt::ScrollBarAlwaysOn
                                                                               : Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    int rowHeight() const { return m_rows->height; }
    void setRowHeight(int height)
    {
        m_rows->height = qMax(1, height);
        m_heading->height = m_rows->height;
        updateGeometries();
        doItemsLayout();
    }
    // A point of the viewport or the heading, inside the border from the top of the heading row.
    QPoint inside(const QWidget* from, const QPoint& point) const
    {
        return from->mapTo(this, point) - contentsRect().topLeft();
    }

private:
    ListHeading* m_heading;
    RowHeightDelegate* m_rows;
};

// Sends pointer movement over a list box (its rows and its heading) to the control's MouseMove.
class PointerForwarder : public QObject {
public:
    PointerForwarder(RuntimeControl& control, ListBoxWidget* list) : QObject(list), m_control(control), m_list(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const QPoint at = m_list->inside(static_cast<QWidget*>(watched), move->position().toPoint());
            m_control.window().raiseEvent(m_control, "MouseMove", at.x(), at.y());
        }
        return false;
    }

private:
    RuntimeControl& m_control;
    ListBoxWidget* m_list;
};

QString displayed(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

QString buttonText(const QString& text)
{
    QString shown = displayed(text);
    shown.replace(u'&', QStringLiteral("&&"));
    return shown;
}

QStringList rows(const char* design)
{
    if (!design || !*design)
        return {};
    return QString::fromUtf8(design).split(u'\r');
}

QWidget* makeWidget(const ControlRecord& r, QWidget* parent)
{
    const QString design = r.design ? QString::fromUtf8(r.design) : QString();
    switch (r.cls) {
    case ControlClass::Canvas: return new CanvasWidget(parent);
    case ControlClass::ChasingArrows: {
        auto* busy = new QProgressBar(parent);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        return busy;
    }
    case ControlClass::PopupMenu: {
        auto* popup = new QComboBox(parent);
        popup->addItems(rows(r.design));
        popup->setCurrentIndex(r.value < popup->count() ? r.value : -1);
        return popup;
    }
    case ControlClass::TabPanel: {
        auto* tabs = new QTabWidget(parent);
        for (const QString& tab : rows(r.design))
            tabs->addTab(new QWidget, tab);
        tabs->setCurrentIndex(r.value);
        return tabs;
    }
    case ControlClass::StaticText: {
        auto* label = new QLabel(parent);
        label->setWordWrap((r.flags & ControlFlag::MultiLine) != 0);
        label->setAlignment((r.textAlign == 2 ? Qt::AlignRight : r.textAlign == 1 ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        return label;
    }
    case ControlClass::Separator: {
        auto* line = new QFrame(parent);
        line->setFrameShape(r.width >= r.height ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ControlClass::PushButton:
    case ControlClass::BevelButton: {
        auto* button = new QPushButton(parent);
        button->setAutoDefault(false);
        button->setDefault((r.flags & ControlFlag::Default) != 0);
        return button;
    }
    case ControlClass::DisclosureTriangle: {
        auto* triangle = new QToolButton(parent);
        triangle->setCheckable(true);
        triangle->setAutoRaise(true);
        triangle->setChecked((r.flags & ControlFlag::Checked) != 0);
        triangle->setArrowType(triangle->isChecked() ? Qt::DownArrow : Qt::RightArrow);
        QObject::connect(triangle, &QToolButton::toggled, triangle,
                         [triangle](bool open) { triangle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
        return triangle;
    }
    case ControlClass::Timer: return nullptr;
    case ControlClass::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, r.value > 0 ? r.value : 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlClass::GroupBox: return new QGroupBox(parent);
    case ControlClass::RadioButton: return new QRadioButton(parent);
    case ControlClass::CheckBox: return new QCheckBox(parent);
    case ControlClass::EditField: {
        if (r.flags & ControlFlag::MultiLine) {
            auto* edit = new QPlainTextEdit(parent);
            edit->setReadOnly((r.flags & ControlFlag::ReadOnly) != 0);
            return edit;
        }
        auto* line = new QLineEdit(parent);
        line->setReadOnly((r.flags & ControlFlag::ReadOnly) != 0);
        if (r.flags & ControlFlag::Password)
            line->setEchoMode(QLineEdit::Password);
        return line;
    }
    case ControlClass::ListBox: return new ListBoxWidget(r, parent);
    }
    Q_UNUSED(design);
    return nullptr;
}

bool holdsText(ControlClass cls)
{
    switch (cls) {
    case ControlClass::StaticText:
    case ControlClass::PushButton:
    case ControlClass::BevelButton:
    case ControlClass::RadioButton:
    case ControlClass::CheckBox:
    case ControlClass::GroupBox: return true;
    default: return false;
    }
}

}  // namespace

RuntimeControl::RuntimeControl(RuntimeWindow& window, const ControlRecord& record, QWidget* widget)
    : m_window(window), m_record(record), m_widget(widget), m_visible(record.visible), m_enabled(record.enabled)
{
    if (m_record.cls == ControlClass::Timer) {
        m_timer = new QTimer;
        m_period = record.value;
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
            if (m_mode == 1) {
                m_mode = 0;
                m_timer->stop();
            }
            m_window.raiseEvent(*this, "Action");
        });
    }
    Control::setLeft(record.left);
    Control::setTop(record.top);
    Control::setWidth(record.width);
    Control::setHeight(record.height);
}

RuntimeControl::~RuntimeControl()
{
    delete m_timer;
}

QString RuntimeControl::Text() const
{
    if (holdsText(m_record.cls) || !m_widget)
        return Control::Text();
    if (auto* line = qobject_cast<QLineEdit*>(m_widget))
        return line->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget))
        return edit->toPlainText().replace(u'\n', u'\r');  // lines end with CR, as they were set
    if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        return popup->currentText();
    if (qobject_cast<QTreeWidget*>(m_widget))
        return Cell(ListIndex(), 0);
    return Control::Text();
}

void RuntimeControl::setText(const QString& text)
{
    Control::setText(text);
    if (!m_widget)
        return;
    if (auto* label = qobject_cast<QLabel*>(m_widget))
        label->setText(displayed(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        button->setText(buttonText(text));
    else if (auto* group = qobject_cast<QGroupBox*>(m_widget))
        group->setTitle(text);
    else if (auto* line = qobject_cast<QLineEdit*>(m_widget))
        line->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget))
        edit->setPlainText(displayed(text));
}

void RuntimeControl::setVisible(bool visible)
{
    m_visible = visible;
    m_window.updateShown();
}

int RuntimeControl::Left() const { return m_widget ? m_widget->x() : Control::Left(); }
int RuntimeControl::Top() const { return m_widget ? m_widget->y() : Control::Top(); }
int RuntimeControl::Width() const { return m_widget ? m_widget->width() : Control::Width(); }
int RuntimeControl::Height() const { return m_widget ? m_widget->height() : Control::Height(); }

void RuntimeControl::setLeft(int left)
{
    Control::setLeft(left);
    if (m_widget)
        m_widget->move(left, m_widget->y());
}

void RuntimeControl::setTop(int top)
{
    Control::setTop(top);
    if (m_widget)
        m_widget->move(m_widget->x(), top);
}

// Qt keeps sizes at 0 or more; a negative size shows as none.
void RuntimeControl::setWidth(int width)
{
    Control::setWidth(width);
    if (m_widget)
        m_widget->resize(qMax(0, width), m_widget->height());
}

void RuntimeControl::setHeight(int height)
{
    Control::setHeight(height);
    if (m_widget)
        m_widget->resize(m_widget->width(), qMax(0, height));
}

int RuntimeControl::Value() const
{
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget); button && button->isCheckable())
        return button->isChecked() ? 1 : 0;
    if (auto* bar = qobject_cast<QProgressBar*>(m_widget))
        return bar->value();
    if (auto* tabs = qobject_cast<QTabWidget*>(m_widget))
        return tabs->currentIndex();
    if (qobject_cast<QComboBox*>(m_widget))
        return ListIndex();
    return Control::Value();
}

void RuntimeControl::setValue(int value)
{
    Control::setValue(value);
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget); button && button->isCheckable())
        button->setChecked(value != 0);
    else if (auto* bar = qobject_cast<QProgressBar*>(m_widget))
        bar->setValue(value);
    else if (auto* tabs = qobject_cast<QTabWidget*>(m_widget))
        tabs->setCurrentIndex(value);
    else if (qobject_cast<QComboBox*>(m_widget))
        setListIndex(value);
}

void RuntimeControl::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_widget)
        m_widget->setEnabled(enabled);
}

int RuntimeControl::ListCount() const
{
    if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        return popup->count();
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget))
        return list->topLevelItemCount();
    return Control::ListCount();
}

QString RuntimeControl::List(int row) const
{
    if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        return row >= 0 && row < popup->count() ? popup->itemText(row) : QString();
    if (qobject_cast<QTreeWidget*>(m_widget))
        return Cell(row, 0);
    return Control::List(row);
}

// Adding and inserting rows keep the selection (an empty pop-up stays without one).
void RuntimeControl::AddRow(const QString& text)
{
    InsertRow(ListCount(), text);
}

void RuntimeControl::InsertRow(int row, const QString& text)
{
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget)) {
        const QSignalBlocker quiet(list);
        auto* item = new ListRow;
        item->setText(0, text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        list->insertTopLevelItem(qBound(0, row, list->topLevelItemCount()), item);
        return;
    }
    auto* popup = qobject_cast<QComboBox*>(m_widget);
    if (!popup) {
        Control::InsertRow(row, text);
        return;
    }
    const int selected = popup->currentIndex();
    const QSignalBlocker quiet(popup);
    const int at = qBound(0, row, popup->count());
    popup->insertItem(at, text);
    popup->setCurrentIndex(selected < 0 ? -1 : selected + (at <= selected ? 1 : 0));
}

void RuntimeControl::RemoveRow(int row)
{
    if (auto* popup = qobject_cast<QComboBox*>(m_widget)) {
        if (row >= 0 && row < popup->count())
            popup->removeItem(row);
        return;
    }
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget)) {
        if (row < 0 || row >= list->topLevelItemCount())
            return;
        const bool selected = ListIndex() == row;
        {
            const QSignalBlocker quiet(list);
            if (selected) {
                list->clearSelection();
                list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
            delete list->takeTopLevelItem(row);
        }
        if (selected)
            listChanged();
        return;
    }
    Control::RemoveRow(row);
}

void RuntimeControl::DeleteAllRows()
{
    if (auto* popup = qobject_cast<QComboBox*>(m_widget)) {
        popup->clear();
        return;
    }
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget)) {
        {
            const QSignalBlocker quiet(list);
            list->clear();
        }
        listChanged();
        return;
    }
    Control::DeleteAllRows();
}

int RuntimeControl::ListIndex() const
{
    if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        return popup->currentIndex();
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget)) {
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
    }
    return Control::ListIndex();
}

void RuntimeControl::setListIndex(int index)
{
    if (auto* popup = qobject_cast<QComboBox*>(m_widget)) {
        popup->setCurrentIndex(index >= 0 && index < popup->count() ? index : -1);
        return;
    }
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget)) {
        {
            const QSignalBlocker quiet(list);
            QTreeWidgetItem* item = list->topLevelItem(index);
            list->clearSelection();
            if (item) {
                list->setCurrentItem(item);
                item->setSelected(true);
                list->scrollToItem(item);
            } else {
                list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
        }
        listChanged();
        return;
    }
    Control::setListIndex(index);
}

void RuntimeControl::listChanged()
{
    m_window.raiseEvent(*this, "Change");
}

namespace {

QTreeWidgetItem* cellRow(const QPointer<QWidget>& widget, int row, int column)
{
    auto* list = qobject_cast<QTreeWidget*>(widget);
    return list && column >= 0 && column < list->columnCount() ? list->topLevelItem(row) : nullptr;
}

}  // namespace

int RuntimeControl::ColumnCount() const
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    return list ? list->columnCount() : 0;
}

QString RuntimeControl::Cell(int row, int column) const
{
    QTreeWidgetItem* item = cellRow(m_widget, row, column);
    return item ? item->text(column) : QString();
}

void RuntimeControl::setCell(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = cellRow(m_widget, row, column)) {
        const QSignalBlocker quiet(m_widget);
        item->setText(column, text);
    }
}

QVariant RuntimeControl::CellTag(int row, int column) const
{
    QTreeWidgetItem* item = cellRow(m_widget, row, column);
    return item ? item->data(column, TagRole) : QVariant();
}

void RuntimeControl::setCellTag(int row, int column, const QVariant& tag)
{
    if (QTreeWidgetItem* item = cellRow(m_widget, row, column)) {
        const QSignalBlocker quiet(m_widget);
        item->setData(column, TagRole, tag);
    }
}

QString RuntimeControl::Heading(int column) const
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    return list && column >= 0 && column < list->columnCount() ? list->headerItem()->text(column) : QString();
}

void RuntimeControl::setHeading(int column, const QString& text)
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    if (list && column >= 0 && column < list->columnCount())
        list->headerItem()->setText(column, text);
}

bool RuntimeControl::HasHeading() const
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    return list && !list->isHeaderHidden();
}

void RuntimeControl::setHasHeading(bool shown)
{
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget))
        list->setHeaderHidden(!shown);
}

int RuntimeControl::ColumnWidth(int column) const
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    return list && column >= 0 && column < list->columnCount() ? list->columnWidth(column) : 0;
}

void RuntimeControl::setColumnWidth(int column, int width)
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    if (list && column >= 0 && column < list->columnCount())
        list->setColumnWidth(column, qMax(0, width));
}

int RuntimeControl::DefaultRowHeight() const
{
    auto* list = dynamic_cast<ListBoxWidget*>(m_widget.data());
    return list ? list->rowHeight() : 0;
}

void RuntimeControl::setDefaultRowHeight(int height)
{
    if (auto* list = dynamic_cast<ListBoxWidget*>(m_widget.data()))
        list->setRowHeight(height);
}

int RuntimeControl::ScrollPosition() const
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    return list ? list->verticalScrollBar()->value() : 0;
}

void RuntimeControl::setScrollPosition(int row)
{
    if (auto* list = qobject_cast<QTreeWidget*>(m_widget))
        list->verticalScrollBar()->setValue(row);
}

QString RuntimeControl::HelpTag() const { return m_widget ? m_widget->toolTip() : QString(); }

void RuntimeControl::setHelpTag(const QString& text)
{
    if (m_widget)
        m_widget->setToolTip(text);
}

void RuntimeControl::Sort()
{
    auto* list = qobject_cast<QTreeWidget*>(m_widget);
    if (!list || m_sortedColumn < 0 || m_sortedColumn >= list->columnCount())
        return;
    const QSignalBlocker quiet(list);
    list->sortItems(m_sortedColumn, Qt::AscendingOrder);
}

void RuntimeControl::Refresh()
{
    if (m_widget)
        m_widget->repaint();
}

bool RuntimeControl::isSeen() const
{
    return m_widget && !m_widget->isHidden();
}

void RuntimeControl::setLimitText(int limit)
{
    if (auto* line = qobject_cast<QLineEdit*>(m_widget))
        line->setMaxLength(limit > 0 ? limit : 32767);
}

void RuntimeControl::setBackdrop(const QImage& picture)
{
    m_backdrop = picture;
    setBackdropTransparent(m_backdropTransparent);
}

void RuntimeControl::setBackdropTransparent(bool on)
{
    m_backdropTransparent = on;
    auto* canvas = dynamic_cast<CanvasWidget*>(m_widget.data());
    if (!canvas)
        return;
    if (!on || m_backdrop.isNull()) {
        canvas->setPicture(m_backdrop);
        return;
    }
    QImage shown = m_backdrop.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == 0xFFFFFFu)
                line[x] = 0;
    }
    canvas->setPicture(shown);
}

void RuntimeControl::setMode(int mode)
{
    m_mode = mode;
    if (!m_timer)
        return;
    if (mode == 0) {
        m_timer->stop();
        return;
    }
    m_timer->setSingleShot(mode == 1);
    m_timer->start(m_period);
}

void RuntimeControl::setPeriod(int period)
{
    m_period = period;
    if (m_timer && m_timer->isActive())
        m_timer->start(period);
}

void RuntimeControl::applyShown()
{
    if (!m_widget)
        return;
    bool seen = m_visible;
    if (seen && m_record.tab > 0) {
        seen = false;
        for (const auto& c : m_window.controls())
            if (c->cls() == ControlClass::TabPanel) {
                seen = c->isSeen() && c->Value() == m_record.tab - 1;
                break;
            }
    }
    if (seen && m_record.parent) {
        const RuntimeControl* parent = m_window.RuntimeWindowControlByName(QString::fromLatin1(m_record.parent));
        seen = parent && parent->isSeen();
    }
    m_widget->setVisible(seen);
}

RuntimeWindow::RuntimeWindow(const WindowRecord& window, std::span<const ControlRecord> controls)
{
    m_content = new QWidget;
    m_content->setFixedSize(window.width, window.height);
    for (const ControlRecord& r : controls) {
        QWidget* w = makeWidget(r, m_content);
        auto control = std::make_unique<RuntimeControl>(*this, r, w);
        RuntimeControl& c = *control;
        m_controls.push_back(std::move(control));
        if (w) {
            w->setObjectName(r.index < 0 ? c.name() : c.name() + u'_' + QString::number(r.index));
            w->setGeometry(r.left, r.top, qMax(0, r.width), qMax(0, r.height));
            QFont font = w->font();
            font.setPixelSize(c.TextSize());
            font.setBold((r.flags & ControlFlag::Bold) != 0);
            w->setFont(font);
            w->setEnabled(r.enabled);
            if (r.flags & ControlFlag::NoFocus)
                w->setFocusPolicy(Qt::NoFocus);
            if (auto* list = dynamic_cast<ListBoxWidget*>(w))
                list->setRowHeight(QFontMetrics(font).height() + 4);
        }
        if (r.design && holdsText(r.cls))
            c.setText(QString::fromUtf8(r.design));
        if (r.cls == ControlClass::CheckBox || r.cls == ControlClass::RadioButton)
            if (r.flags & ControlFlag::Checked)
                qobject_cast<QAbstractButton*>(w)->setChecked(true);

        const QString events = r.events ? QString::fromLatin1(r.events) : QString();
        if (auto* check = qobject_cast<QCheckBox*>(w))
            QObject::connect(check, &QCheckBox::toggled, check, [this, &c](bool) { raiseEvent(c, "Action"); });
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            QObject::connect(radio, &QRadioButton::toggled, radio, [this, &c](bool on) {
                if (on)
                    raiseEvent(c, "Action");
            });
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            QObject::connect(button, &QAbstractButton::clicked, button, [this, &c] { raiseEvent(c, "Action"); });
        else if (auto* popup = qobject_cast<QComboBox*>(w))
            QObject::connect(popup, &QComboBox::currentIndexChanged, popup, [this, &c](int) { raiseEvent(c, "Change"); });
        else if (auto* tabs = qobject_cast<QTabWidget*>(w))
            QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int) { updateShown(); });
        else if (auto* line = qobject_cast<QLineEdit*>(w))
            QObject::connect(line, &QLineEdit::textChanged, line, [this, &c] { raiseEvent(c, "TextChange"); });
        else if (auto* list = dynamic_cast<ListBoxWidget*>(w)) {
            QObject::connect(list, &QTreeWidget::itemSelectionChanged, list, [&c] { c.listChanged(); });
            if (events.contains(QStringLiteral("MouseMove="))) {
                auto* forwarder = new PointerForwarder(c, list);
                for (QWidget* part : {static_cast<QWidget*>(list->viewport()), static_cast<QWidget*>(list->header())}) {
                    part->setMouseTracking(true);
                    part->installEventFilter(forwarder);
                }
            }
        }
        if (w && (events.contains(QStringLiteral("GotFocus=")) || events.contains(QStringLiteral("MouseDown=")) ||
                  events.contains(QStringLiteral("KeyDown="))))
            w->installEventFilter(new EventForwarder(c, w));
    }
    m_building = false;
    updateShown();
}

void RuntimeWindow::teardown()
{
    m_building = true;
    for (const auto& c : m_controls)
        if (c->widget())
            c->widget()->blockSignals(true);
}

RuntimeWindow::~RuntimeWindow()
{
    teardown();
    m_handlers.clear();
    m_pointerHandlers.clear();
    delete m_content;
    m_controls.clear();
}

RuntimeControl* RuntimeWindow::RuntimeWindowControlByName(const QString& name) const
{
    for (const auto& c : m_controls)
        if (c->name() == name)
            return c.get();
    return nullptr;
}

RuntimeControl* RuntimeWindow::RuntimeWindowControlByNameIndex(const QString& name, int index) const
{
    for (const auto& c : m_controls)
        if (c->Index() == index && c->name() == name)
            return c.get();
    return nullptr;
}

void RuntimeWindow::bindHandler(const QString& handler, Handler function)
{
    m_handlers[handler] = std::move(function);
}

void RuntimeWindow::bindPointerHandler(const QString& handler, PointerHandler function)
{
    m_pointerHandlers[handler] = std::move(function);
}

QString RuntimeWindow::boundHandler(const RuntimeControl& control, const char* event) const
{
    if (m_building || !control.record().events)
        return {};
    const QString prefix = QString::fromLatin1(event) + u'=';
    for (const QString& binding : QString::fromLatin1(control.record().events).split(u';', Qt::SkipEmptyParts))
        if (binding.startsWith(prefix))
            return binding.mid(prefix.size());
    return {};
}

void RuntimeWindow::raiseEvent(RuntimeControl& control, const char* event)
{
    const QString name = boundHandler(control, event);
    if (name.isEmpty())
        return;
    auto it = m_handlers.find(name);
    if (it != m_handlers.end() && it->second) {
        Handler handler = it->second;  // a handler may rebind itself
        handler(control);
    }
}

void RuntimeWindow::raiseEvent(RuntimeControl& control, const char* event, int x, int y)
{
    const QString name = boundHandler(control, event);
    if (name.isEmpty())
        return;
    auto it = m_pointerHandlers.find(name);
    if (it != m_pointerHandlers.end() && it->second) {
        PointerHandler handler = it->second;
        handler(control, x, y);
    }
}

int RuntimeWindow::WindowWidth() const { return m_content ? m_content->width() : 0; }
int RuntimeWindow::WindowHeight() const { return m_content ? m_content->height() : 0; }

void RuntimeWindow::setWindowWidth(int width)
{
    if (m_content)
        m_content->setFixedWidth(qMax(0, width));
}

void RuntimeWindow::setWindowHeight(int height)
{
    if (m_content)
        m_content->setFixedHeight(qMax(0, height));
}

void RuntimeWindow::updateShown()
{
    if (m_building)
        return;
    // In creation order: a parent and the tab panel come before what they hold.
    for (const auto& c : m_controls)
        c->applyShown();
}

void EscapeLessDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace cvl
