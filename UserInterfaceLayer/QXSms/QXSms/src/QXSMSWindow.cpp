#include "qxsms/QXSMSWindow.h"

#include "qxsms/QXNewSMSController.h"
#include "qxsms/QXSMSController.h"
#include "qxsms/QXSelectToolViewList.h"
#include "qxsms/SMSLocalizedString.h"

#include "smskit/SXRMessageView.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QByteArray encodeRows(const QList<int>& rows)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows;
    return bytes;
}

QList<int> decodeRows(const QByteArray& bytes)
{
    QList<int> rows;
    QDataStream in(bytes);
    in >> rows;
    return in.status() == QDataStream::Ok ? rows : QList<int>();
}

}  // namespace

// --- the message list --------------------------------------------------------------------------

void QXMessageListModel::setMailbox(const QXMailboxPtr& mailbox)
{
    beginResetModel();
    m_mailbox = mailbox;
    m_messages = mailbox ? mailbox->messages() : QList<QXMessagePtr>();
    endResetModel();
}

void QXMessageListModel::refresh()
{
    setMailbox(m_mailbox);
}

QXMessagePtr QXMessageListModel::messageAt(int row) const
{
    return m_messages.value(row);
}

int QXMessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

int QXMessageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QXMessageListModel::data(const QModelIndex& index, int role) const
{
    const QXMessagePtr m = messageAt(index.row());
    if (!m || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case IsRead:
        return m->isUnread() ? QStringLiteral("\u25CF") : QString();
    case Address:
        return m->formattedReceivers();
    case Text:
        return m->message().simplified();
    case Date:
        return m->date().isValid() ? QLocale().toString(m->date().toLocalTime(), QLocale::ShortFormat) : QString();
    default:
        return {};
    }
}

QVariant QXMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Address:
        return m_mailbox ? m_mailbox->addressColumnName() : QString();
    case Text:
        return SMSLocalizedString(QStringLiteral("kMessageColumnName"));
    case Date:
        return SMSLocalizedString(QStringLiteral("kDateColumnName"));
    default:
        return QString();
    }
}

Qt::ItemFlags QXMessageListModel::flags(const QModelIndex& index) const
{
    return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList QXMessageListModel::mimeTypes() const
{
    return {QLatin1String(QXSMSWindow::kMovedMessages)};
}

QMimeData* QXMessageListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& i : indexes)
        if (!rows.contains(i.row()))
            rows.append(i.row());
    auto* data = new QMimeData;
    data->setData(QLatin1String(QXSMSWindow::kMovedMessages), encodeRows(rows));
    return data;
}

void QXMessageSearchProxy::setSearch(const QString& text)
{
    m_search = text;
    invalidateFilter();
}

bool QXMessageSearchProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const auto* model = static_cast<const QXMessageListModel*>(sourceModel());
    const QXMessagePtr m = model->messageAt(sourceRow);
    return m && QXSMSController::matchesSearch(*m, m_search);
}

// --- the window --------------------------------------------------------------------------------

QXSMSWindow::QXSMSWindow(QXSMSController& controller, QWidget* parent) : QMainWindow(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("smsWindow"));
    setWindowTitle(QStringLiteral("%1 - %2")
                       .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                            SMSLocalizedString(QStringLiteral("SMS"))));
    auto* splitter = new QSplitter(this);
    m_mailboxTable = new QXSelectToolViewList(splitter);
    m_mailboxTable->setObjectName(QStringLiteral("mailboxTable"));
    m_mailboxTable->setMinimumWidth(128);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* rightSplit = new QSplitter(Qt::Vertical, right);
    m_messages = new QXMessageListModel(this);
    m_search = new QXMessageSearchProxy(this);
    m_search->setSourceModel(m_messages);
    m_smsTable = new QTableView(rightSplit);
    m_smsTable->setObjectName(QStringLiteral("smsTable"));
    m_smsTable->setModel(m_search);
    m_smsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_smsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_smsTable->setDragEnabled(true);
    m_smsTable->setDragDropMode(QAbstractItemView::DragOnly);
    m_smsTable->verticalHeader()->hide();
    m_smsTable->horizontalHeader()->setStretchLastSection(true);
    m_smsTable->setColumnWidth(QXMessageListModel::IsRead, 20);
    m_smsView = new smskit::SXRMessageView(rightSplit);
    m_smsView->setObjectName(QStringLiteral("smsView"));
    rightLayout->addWidget(rightSplit, 1);

    auto* status = new QWidget(right);
    status->setFixedHeight(26);
    m_deviceCommunicationProgress = new QProgressBar(status);
    m_deviceCommunicationProgress->setObjectName(QStringLiteral("deviceCommunicationProgress"));
    m_deviceCommunicationProgress->setRange(0, 0);
    m_deviceCommunicationProgress->setGeometry(4, 5, 16, 16);
    m_deviceCommunicationProgress->setTextVisible(false);
    m_deviceCommunicationProgress->hide();
    m_statusUpdateArea = new QLineEdit(status);
    m_statusUpdateArea->setObjectName(QStringLiteral("statusUpdateArea"));
    m_statusUpdateArea->setReadOnly(true);
    m_statusUpdateArea->setFrame(false);
    m_statusUpdateArea->setGeometry(24, 2, 320, 22);
    m_stopDeviceCommunication = new QPushButton(QStringLiteral("\u00D7"), status);
    m_stopDeviceCommunication->setObjectName(QStringLiteral("stopDeviceCommunication"));
    m_stopDeviceCommunication->setGeometry(24 + 320 - 22, 2, 22, 22);
    m_stopDeviceCommunication->hide();
    rightLayout->addWidget(status);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    auto* toolbar = addToolBar(QStringLiteral("SMSWindow-Toolbar"));
    toolbar->setObjectName(QStringLiteral("SMSWindow-Toolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const auto addItem = [&](const char* id, auto slot) {
        QAction* a = toolbar->addAction(SMSLocalizedString(QStringLiteral("%1_Lbl").arg(QLatin1String(id))));
        a->setObjectName(QLatin1String(id));
        a->setToolTip(SMSLocalizedString(QStringLiteral("%1_Tip").arg(QLatin1String(id))));
        if (IconLoaderProtocol* loader = m_controller.iconLoader()) {
            const QImage image = loader->imageForIdentifer(QLatin1String(id), QStringLiteral("SMS"));
            if (!image.isNull())
                a->setIcon(QIcon(QPixmap::fromImage(image)));
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addItem("SMS_Toolbar_Get", [this] { m_controller.getSMS(); });
    addItem("SMS_Toolbar_New", [this] { QXNewSMSController::newSMSWithController(m_controller); });
    QAction* reply = addItem("SMS_Toolbar_ReplyTo", [this] { openSelected(true); });
    QAction* forward = addItem("SMS_Toolbar_Forward", [this] { openSelected(false); });
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_searchField = new QLineEdit(toolbar);
    m_searchField->setObjectName(QStringLiteral("SMS_Toolbar_SearchField"));
    m_searchField->setPlaceholderText(SMSLocalizedString(QStringLiteral("SearchSMSPlaceholder")));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumSize(30, 24);
    m_searchField->setMaximumSize(120, 24);
    toolbar->addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &QXSMSWindow::updateSearch);

    const auto validate = [this, reply, forward] {
        const bool any = !selectedMessages().isEmpty();
        reply->setEnabled(any);
        forward->setEnabled(any);
    };
    validate();

    connect(m_mailboxTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int index = selectedMailboxIndex();
        m_messages->setMailbox(index >= 0 ? m_controller.mailboxManager().mailboxAtIndex(index) : nullptr);
        showSelectedMessage();
    });
    connect(m_messages, &QAbstractItemModel::modelReset, this, [this, validate] {
        connect(m_smsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, validate] {
            validate();
            showSelectedMessage();
            m_controller.selectionChanged(selectedMessages());
        }, Qt::UniqueConnection);
    });
    connect(m_smsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, validate] {
        validate();
        showSelectedMessage();
        m_controller.selectionChanged(selectedMessages());
    });
    connect(m_smsTable, &QTableView::doubleClicked, this, [this] {
        if (selectedMailboxIndex() != QXMailboxManager::kOutboxIndex)
            openSelected(false);
    });
    auto* del = new QShortcut(QKeySequence::Delete, m_smsTable);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &QXSMSWindow::deleteSelected);
    auto* backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), m_smsTable);
    backspace->setContext(Qt::WidgetShortcut);
    connect(backspace, &QShortcut::activated, this, &QXSMSWindow::deleteSelected);

    connect(&m_controller, &QXSMSController::guiNeedsRefresh, this, &QXSMSWindow::refreshGUI);
    connect(&m_controller, &QXSMSController::feedbackChanged, this, &QXSMSWindow::showFeedback);
    m_mailboxTable->viewport()->setAcceptDrops(true);
    m_mailboxTable->viewport()->installEventFilter(this);
    rebuildMailboxList();
    resize(720, 480);
}

bool QXSMSWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_mailboxTable->viewport())
        return QMainWindow::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    const bool messages = data->hasFormat(QLatin1String(kMovedMessages)) && drop->source() == m_smsTable;
    const bool mailboxes = data->hasFormat(QLatin1String(kMovedMailboxes)) && drop->source() == m_mailboxTable;
    if (type == QEvent::DragEnter) {
        if (messages || mailboxes)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    const QModelIndex at = m_mailboxTable->indexAt(drop->position().toPoint());
    const int row = at.isValid() ? at.row() : int(m_controller.mailboxManager().mailboxes().size());
    const bool ok = messages ? canDropMessagesOnRow(row) && at.isValid() : mailboxes;
    if (type == QEvent::DragMove) {
        drop->setDropAction(Qt::MoveAction);
        drop->setAccepted(ok);
        return true;
    }
    if (ok && messages)
        dropMessages(decodeRows(data->data(QLatin1String(kMovedMessages))), row);
    else if (ok && mailboxes)
        dropMailboxes(decodeRows(data->data(QLatin1String(kMovedMailboxes))), row);
    drop->setAccepted(ok);
    return true;
}

void QXSMSWindow::rebuildMailboxList()
{
    const int selected = selectedMailboxIndex();
    QList<SelectToolItem> rows;
    const auto& boxes = m_controller.mailboxManager().mailboxes();
    for (const auto& box : boxes)
        rows.append({box->imageForMailbox(), box->localizedName(), box->unlocalizedName()});
    m_mailboxTable->initQXSelectToolViewList(rows);
    for (int i = 0; i < rows.size(); ++i)
        m_mailboxTable->setIdentSlaveDrawInfo(&m_controller, i, rows.at(i).identifier);
    if (selected >= 0 && selected < rows.size())
        m_mailboxTable->selectRow(selected);
}

void QXSMSWindow::refreshGUI()
{
    const QList<QXMessagePtr> keep = selectedMessages();
    rebuildMailboxList();
    m_messages->refresh();
    for (int row = 0; row < m_search->rowCount(); ++row) {
        const QXMessagePtr m = m_messages->messageAt(m_search->mapToSource(m_search->index(row, 0)).row());
        if (keep.contains(m))
            m_smsTable->selectionModel()->select(m_search->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_mailboxTable->viewport()->update();
}

void QXSMSWindow::selectMailbox(int index)
{
    m_mailboxTable->selectRow(index);
}

int QXSMSWindow::selectedMailboxIndex() const
{
    const QModelIndexList rows = m_mailboxTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QList<QXMessagePtr> QXSMSWindow::selectedMessages() const
{
    QList<QXMessagePtr> out;
    if (!m_smsTable->selectionModel())
        return out;
    QModelIndexList rows = m_smsTable->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        if (const QXMessagePtr m = m_messages->messageAt(m_search->mapToSource(i).row()))
            out.append(m);
    return out;
}

void QXSMSWindow::updateSearch(const QString& text)
{
    m_search->setSearch(text);
}

int QXSMSWindow::visibleMessageCount() const
{
    return m_search->rowCount();
}

void QXSMSWindow::showSelectedMessage()
{
    const QList<QXMessagePtr> selected = selectedMessages();
    if (selected.size() >= 2) {
        m_smsView->setAddress(QString());
        m_smsView->setMessage(SMSLocalizedString(QStringLiteral("kMultipleMessagesAreSelected")));
        m_smsView->setFoto(QImage());
        return;
    }
    const QXMessagePtr m = selected.value(0);
    m_smsView->setAddress(m ? m->formattedReceivers() : QString());
    m_smsView->setMessage(m ? m->message() : QString());
    m_smsView->setFoto(m && !m->number().isEmpty()
                           ? QXAdressToken::getImageOfPerson(QXAdressToken::findBestPersonForNumber(m->number()))
                           : QImage());
}

void QXSMSWindow::openSelected(bool selectText)
{
    for (const QXMessagePtr& m : selectedMessages()) {
        QXNewSMSController* w = QXNewSMSController::editSMS(m, m_controller);
        if (selectText)
            w->selectMessageText();
    }
}

void QXSMSWindow::deleteSelected()
{
    const int index = selectedMailboxIndex();
    m_controller.deleteMessages(selectedMessages(), m_controller.mailboxManager().mailboxAtIndex(index));
}

void QXSMSWindow::showFeedback(bool shown, const QString& text)
{
    if (shown) {
        if (!m_stopDeviceCommunication->isVisible() && m_feedbackWidth == 0) {
            m_feedbackWidth = m_statusUpdateArea->width();
            m_deviceCommunicationProgress->show();
            m_stopDeviceCommunication->show();
            m_statusUpdateArea->resize(m_feedbackWidth - (m_stopDeviceCommunication->width() - 1),
                                       m_statusUpdateArea->height());
        }
        m_statusUpdateArea->setText(text);
        return;
    }
    m_statusUpdateArea->clear();
    m_deviceCommunicationProgress->hide();
    m_stopDeviceCommunication->hide();
    if (m_feedbackWidth)
        m_statusUpdateArea->resize(m_feedbackWidth, m_statusUpdateArea->height());
    m_feedbackWidth = 0;
}

bool QXSMSWindow::canDropMessagesOnRow(int row)
{
    return row > QXMailboxManager::kSentIndex;
}

int QXSMSWindow::mailboxDropRow(int proposedRow)
{
    return std::max(proposedRow, int(QXMailboxManager::kFirstUserIndex));
}

bool QXSMSWindow::dropMessages(const QList<int>& messageRows, int targetRow)
{
    const QXMailboxPtr target = m_controller.mailboxManager().mailboxAtIndex(targetRow);
    if (!canDropMessagesOnRow(targetRow) || !target)
        return false;
    QList<QXMessagePtr> moving;
    for (int row : messageRows)
        if (const QXMessagePtr m = m_messages->messageAt(m_search->mapToSource(m_search->index(row, 0)).row()))
            moving.append(m);
    m_controller.moveMessages(moving, target);
    m_controller.saveAll();
    return true;
}

bool QXSMSWindow::canDragMailboxes(const QList<int>& rows) const
{
    for (int row : rows) {
        const QXMailboxPtr box = m_controller.mailboxManager().mailboxAtIndex(row);
        if (!box || !box->canMoveMailbox())
            return false;
    }
    return !rows.isEmpty();
}

bool QXSMSWindow::dropMailboxes(const QList<int>& mailboxRows, int targetRow)
{
    if (!canDragMailboxes(mailboxRows))
        return false;
    QXMailboxManager& manager = m_controller.mailboxManager();
    int row = mailboxDropRow(targetRow);
    QList<QXMailboxPtr> moving;
    for (int r : mailboxRows) {
        moving.append(manager.mailboxAtIndex(r));
        if (r < row)
            --row;
    }
    for (const auto& box : moving)
        manager.removeMailbox(box);
    for (const auto& box : moving)
        manager.addMailbox(box, row++);
    m_controller.saveAll();
    rebuildMailboxList();
    return true;
}

void QXSMSWindow::closeEvent(QCloseEvent* event)
{
    m_controller.saveAll();
    QMainWindow::closeEvent(event);
}
