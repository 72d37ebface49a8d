#include "qxsms/QXSMSWindow.h"

#include "qxsms/QXNewSMSController.h"
#include "qxsms/QXSMSController.h"
#include "qxsms/QXSelectToolViewList.h"
#include "qxsms/SMSLocalizedString.h"
#include "qxsms/SMSToolbarItem.h"

#include "smskit/SXRMessageView.h"
#include "ui_SMSWindow.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QMimeData>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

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
    if (m && role == Qt::DecorationRole && index.column() == IsRead && m->isUnread()) {
        static const QImage unread(QStringLiteral(":/qxsms/SMS-Is-Read.png"));
        return unread;
    }
    if (m && role == Qt::ToolTipRole && m->sendFailed())
        return m->sendError();
    if (!m || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case IsRead:
        return QString();
    case Address:
        return m->formattedReceivers();
    case Text:
        return m->message().simplified();
    case Date:
        if (m->sendFailed())
            return SMSLocalizedString(QStringLiteral("kMessageNotSent"));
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
    return index.isValid() ? QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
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
    data->setData(QLatin1String(QXSMSWindow::kMovedMessages), QXSelectToolViewList::encodeRows(rows));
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

QString addressBookDesktopEntry();

QXSMSWindow::QXSMSWindow(QXSMSController& controller, QWidget* parent)
    : QMainWindow(parent), m_controller(controller), m_ui(std::make_unique<Ui::SMSWindow>())
{
    setObjectName(QStringLiteral("smsWindow"));
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("%1 - %2")
                       .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                            SMSLocalizedString(QStringLiteral("SMS"))));
    m_mailboxTable = m_ui->mailboxTable;
    m_smsTable = m_ui->smsTable;
    m_ui->splitView->setStretchFactor(1, 1);
    // The reading pane in a scroll area: the view grows to fit a long message, which then scrolls;
    // the pane keeps room for a few lines however the divider is moved.
    m_messageArea = new QScrollArea;
    m_messageArea->setObjectName(QStringLiteral("smsViewArea"));
    m_messageArea->setFrameShape(QFrame::NoFrame);
    m_messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageArea->setWidget(m_ui->smsView);
    m_ui->messageSplit->insertWidget(1, m_messageArea);
    m_messageArea->viewport()->installEventFilter(this);
    m_messageArea->setMinimumHeight(fontMetrics().lineSpacing() * 5 + 40);
    m_ui->messageSplit->setChildrenCollapsible(false);
    m_ui->messageSplit->setStretchFactor(0, 1);
    m_ui->messageSplit->setStretchFactor(1, 1);
    m_ui->addMailbox->setToolTip(SMSLocalizedString(QStringLiteral("kAddMailbox")));
    m_ui->removeMailbox->setToolTip(SMSLocalizedString(QStringLiteral("kRemoveMailbox")));
    m_ui->stopDeviceCommunication->setToolTip(SMSLocalizedString(QStringLiteral("kStopDeviceCommunication")));

    m_messages = new QXMessageListModel(this);
    m_search = new QXMessageSearchProxy(this);
    m_search->setSourceModel(m_messages);
    m_smsTable->setModel(m_search);
    // The unread mark and the date take what they need, the numbers are shown whole and the
    // message gets the rest of the width.
    QHeaderView* header = m_smsTable->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QXMessageListModel::IsRead, QHeaderView::Fixed);
    m_smsTable->setColumnWidth(QXMessageListModel::IsRead, 20);
    header->setSectionResizeMode(QXMessageListModel::Address, QHeaderView::Interactive);
    header->setSectionResizeMode(QXMessageListModel::Text, QHeaderView::Stretch);
    header->setSectionResizeMode(QXMessageListModel::Date, QHeaderView::ResizeToContents);
    connect(m_search, &QAbstractItemModel::modelReset, this, &QXSMSWindow::fitAddressColumn);
    connect(m_search, &QAbstractItemModel::rowsInserted, this, &QXSMSWindow::fitAddressColumn);
    m_ui->statusUpdateArea->clear();

    buildToolbar();
    auto* newShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(newShortcut, &QShortcut::activated, this, [this] { QXNewSMSController::newSMSWithController(m_controller); });

    connect(m_mailboxTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int index = selectedMailboxIndex();
        const QXMailboxPtr box = index >= 0 ? m_controller.mailboxManager().mailboxAtIndex(index) : nullptr;
        m_messages->setMailbox(box);
        m_ui->removeMailbox->setEnabled(box && box->canDeleteMailbox());
        Q_EMIT messageSelectionChanged();
        showSelectedMessage();
    });
    const auto selectionChanged = [this] {
        Q_EMIT messageSelectionChanged();
        showSelectedMessage();
        m_controller.selectionChanged(selectedMessages());
    };
    connect(m_smsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionChanged);
    connect(m_smsTable, &QTableView::doubleClicked, this, [this] {
        if (selectedMailboxIndex() != QXMailboxManager::kOutboxIndex)
            openSelected(false);
    });
    // The message list's keys: delete keys delete, space selects the next message.
    m_smsTable->installEventFilter(this);
    m_smsTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_smsTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_smsTable->indexAt(at);
        if (index.isValid() && !m_smsTable->selectionModel()->isRowSelected(index.row(), QModelIndex()))
            m_smsTable->selectRow(index.row());
        QMenu* menu = messageMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_smsTable->viewport()->mapToGlobal(at));
    });

    connect(m_mailboxTable, &QAbstractItemView::doubleClicked, this, &QXSMSWindow::startEditingSelectedMailboxName);
    connect(m_mailboxTable, &QXSelectToolViewList::itemRenamed, this, &QXSMSWindow::renameMailbox);
    m_mailboxTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mailboxTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_mailboxTable->indexAt(at);
        if (!index.isValid())
            return;
        m_mailboxTable->selectRow(index.row());
        QMenu* menu = mailboxMenu(index.row());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_mailboxTable->viewport()->mapToGlobal(at));
    });
    connect(m_ui->addMailbox, &QAbstractButton::clicked, this, &QXSMSWindow::addMailbox);
    connect(m_ui->removeMailbox, &QAbstractButton::clicked, this, &QXSMSWindow::removeSelectedMailboxes);
    connect(m_ui->stopDeviceCommunication, &QAbstractButton::clicked, this,
            [this] { m_controller.deviceCommunicator().stopCommunication(); });

    connect(&m_controller, &QXSMSController::guiNeedsRefresh, this, &QXSMSWindow::refreshGUI);
    connect(&m_controller, &QXSMSController::feedbackChanged, this, &QXSMSWindow::showFeedback);
    m_mailboxTable->setDragType(QLatin1String(kMovedMailboxes));
    m_mailboxTable->viewport()->setAcceptDrops(true);
    m_mailboxTable->viewport()->installEventFilter(this);
    rebuildMailboxList();
    recolourMailboxList();
    setMouseTracking(true);
}

QXSMSWindow::~QXSMSWindow() = default;

QLineEdit* QXSMSWindow::statusUpdateArea() const
{
    return m_ui->statusUpdateArea;
}

void QXSMSWindow::buildToolbar()
{
    auto* toolbar = addToolBar(QStringLiteral("SMSWindow-Toolbar"));
    toolbar->setObjectName(QStringLiteral("SMSWindow-Toolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    const auto addItem = [&](const char* id, auto slot) {
        auto* a = new SMSToolbarItem(QLatin1String(id), m_controller.imageForIdentifer(QLatin1String(id)), toolbar);
        toolbar->addAction(a);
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
    // Only with an address-book program on the system.
    if (!addressBookDesktopEntry().isEmpty())
        addItem("SMS_Toolbar_Adressbook", [] {
            QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), addressBookDesktopEntry()});
        });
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
    connect(this, &QXSMSWindow::messageSelectionChanged, this, validate);
}

bool QXSMSWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_smsTable && event->type() == QEvent::KeyPress)
        return handleMessageKey(static_cast<QKeyEvent*>(event));
    if (m_messageArea && watched == m_messageArea->viewport()) {
        // The view takes the pane's width and at least its height; a longer text makes it taller.
        if (event->type() == QEvent::Resize)
            m_ui->smsView->resize(m_messageArea->viewport()->size());
        return false;
    }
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
        dropMessages(QXSelectToolViewList::decodeRows(data->data(QLatin1String(kMovedMessages))), row);
    else if (ok && mailboxes)
        dropMailboxes(QXSelectToolViewList::decodeRows(data->data(QLatin1String(kMovedMailboxes))), row);
    drop->setAccepted(ok);
    return true;
}

void QXSMSWindow::rebuildMailboxList()
{
    const int selected = selectedMailboxIndex();
    QList<SelectToolItem> rows;
    const auto& boxes = m_controller.mailboxManager().mailboxes();
    for (const auto& box : boxes)
        rows.append({box->imageForMailbox(), box->localizedName(), box->unlocalizedName(), box->canRenameMailbox(),
                     box->canMoveMailbox()});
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
        m_ui->smsView->setAddress(QString());
        m_ui->smsView->setMessage(SMSLocalizedString(QStringLiteral("kMultipleMessagesAreSelected")));
        m_ui->smsView->setFoto(QImage());
        return;
    }
    const QXMessagePtr m = selected.value(0);
    // The number alone, or "person <number>" when the address book knows it.
    QString address = m ? m->number() : QString();
    if (!address.isEmpty()) {
        if (const corvilo::ABPerson person = QXAdressToken::findBestPersonForNumber(address)) {
            const QXAdressTokenPtr token = QXAdressToken::withPerson(person);
            token->selectNamedNumber(address);
            address = QStringLiteral("%1 <%2>").arg(token->getDisplayString(), token->getNumber());
        }
    }
    m_ui->smsView->setAddress(address);
    m_ui->smsView->setMessage(m ? m->message() : QString());
    m_ui->smsView->setFoto(m && !m->number().isEmpty()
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
        if (!m_ui->stopDeviceCommunication->isVisible() && m_feedbackWidth == 0) {
            m_feedbackWidth = m_ui->statusUpdateArea->width();
            m_ui->deviceCommunicationProgress->show();
            m_ui->stopDeviceCommunication->show();
            m_ui->statusUpdateArea->resize(m_feedbackWidth - (m_ui->stopDeviceCommunication->width() - 1),
                                       m_ui->statusUpdateArea->height());
        }
        m_ui->statusUpdateArea->setText(text);
        // A text longer than the area shows its start, the whole of it in the tip.
        m_ui->statusUpdateArea->setCursorPosition(0);
        m_ui->statusUpdateArea->setToolTip(text);
        return;
    }
    m_ui->statusUpdateArea->clear();
    m_ui->statusUpdateArea->setToolTip(QString());
    m_ui->deviceCommunicationProgress->hide();
    m_ui->stopDeviceCommunication->hide();
    if (m_feedbackWidth)
        m_ui->statusUpdateArea->resize(m_feedbackWidth, m_ui->statusUpdateArea->height());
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
    m_controller.acceptMessageDrop(moving, target);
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
    m_controller.windowWillClose();
    QMainWindow::closeEvent(event);
}

// --- mailboxes --------------------------------------------------------------------------------

void QXSMSWindow::addMailbox()
{
    QXMailboxManager& manager = m_controller.mailboxManager();
    manager.addMailbox(QXMailbox::newUntitled());
    rebuildMailboxList();
    const int row = int(manager.mailboxes().size()) - 1;
    m_mailboxTable->selectRow(row);
    startEditingSelectedMailboxName();
}

void QXSMSWindow::removeSelectedMailboxes()
{
    QXMailboxManager& manager = m_controller.mailboxManager();
    const QXMailboxPtr trash = manager.mailboxAtIndex(QXMailboxManager::kTrashIndex);
    QList<QXMailboxPtr> removing;
    for (const QModelIndex& i : m_mailboxTable->selectionModel()->selectedRows())
        if (const QXMailboxPtr box = manager.mailboxAtIndex(i.row()); box && box->canDeleteMailbox())
            removing.append(box);
    for (const QXMailboxPtr& box : removing) {
        const QList<QXMessagePtr> messages = box->messages();  // a copy: the move empties the mailbox
        if (trash && !messages.isEmpty())
            m_controller.moveMessages(messages, trash);
        manager.removeMailbox(box);
    }
    m_controller.saveAll();
    rebuildMailboxList();
    m_mailboxTable->selectRow(QXMailboxManager::kInboxIndex);
}

void QXSMSWindow::startEditingSelectedMailboxName()
{
    const QModelIndexList rows = m_mailboxTable->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    const QModelIndex index = rows.first();
    if (!(index.flags() & Qt::ItemIsEditable))
        return;
    m_mailboxTable->edit(index);
}

void QXSMSWindow::renameMailbox(int row, const QString& name)
{
    const QXMailboxPtr box = m_controller.mailboxManager().mailboxAtIndex(row);
    if (!box || !box->canRenameMailbox())
        return;
    box->setLocalizedName(name);
    box->setManager(&m_controller.mailboxManager());
    m_controller.saveAll();
    QMetaObject::invokeMethod(this, [this] { rebuildMailboxList(); }, Qt::QueuedConnection);
}

// --- keys and colours -------------------------------------------------------------------------

void QXSMSWindow::selectNextSMS()
{
    const QModelIndexList rows = m_smsTable->selectionModel()->selectedRows();
    int last = -1;
    for (const QModelIndex& i : rows)
        last = std::max(last, i.row());
    if (last < 0 || last + 1 >= m_search->rowCount())
        return;
    m_smsTable->selectRow(last + 1);
}

bool QXSMSWindow::handleMessageKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelected();
        return true;
    case Qt::Key_Space:
        // Kept from the table, whose own space would select its current row again.
        selectNextSMS();
        return true;
    default:
        return false;
    }
}

void QXSMSWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        recolourMailboxList();
}

void QXSMSWindow::recolourMailboxList()
{
    QPalette palette = m_mailboxTable->palette();
    palette.setColor(QPalette::Base, isActiveWindow() ? QColor(209, 215, 226) : QColor(232, 232, 232));
    m_mailboxTable->setPalette(palette);
}

void QXSMSWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_splitPlaced)
        return;
    // At first the list and the reading pane share the height.
    m_splitPlaced = true;
    const int height = m_ui->messageSplit->height();
    m_ui->messageSplit->setSizes({height / 2, height - height / 2});
}

QMenu* QXSMSWindow::messageMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("smsMessageMenu"));
    const int selected = int(selectedMessages().size());
    // In menus, reply and forward act on exactly one message.
    QAction* reply = menu->addAction(SMSLocalizedString(QStringLiteral("SMS_Toolbar_ReplyTo_Lbl")), this,
                                     [this] { openSelected(true); });
    reply->setEnabled(selected == 1);
    QAction* forward = menu->addAction(SMSLocalizedString(QStringLiteral("SMS_Toolbar_Forward_Lbl")), this,
                                       [this] { openSelected(false); });
    forward->setEnabled(selected == 1);
    menu->addSeparator();
    QAction* remove = menu->addAction(SMSLocalizedString(QStringLiteral("kDeleteMessages")), this,
                                      [this] { deleteSelected(); });
    remove->setShortcut(QKeySequence::Delete);
    remove->setEnabled(selected > 0);
    return menu;
}

void QXSMSWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The divider stays between 128 points and half the width.
    m_ui->mailboxPane->setMaximumWidth(std::max(128, width() / 2));
    fitAddressColumn();
}

void QXSMSWindow::fitAddressColumn()
{
    // Wide enough for a whole international number and the widest address shown, but never more
    // than two fifths of the list, so the message keeps most of the width.
    const QFontMetrics metrics(m_smsTable->font());
    const int number = metrics.horizontalAdvance(QStringLiteral("+000 0000 00000000")) + 16;
    m_smsTable->resizeColumnToContents(QXMessageListModel::Address);
    const int wanted = std::max(number, m_smsTable->columnWidth(QXMessageListModel::Address));
    const int limit = std::max(number, m_smsTable->viewport()->width() * 2 / 5);
    m_smsTable->setColumnWidth(QXMessageListModel::Address, std::min(wanted, limit));
}

QMenu* QXSMSWindow::mailboxMenu(int row)
{
    const QXMailboxPtr box = m_controller.mailboxManager().mailboxAtIndex(row);
    auto* menu = new QMenu(this);
    QAction* rename = menu->addAction(SMSLocalizedString(QStringLiteral("kRenameMailbox")), this,
                                      &QXSMSWindow::startEditingSelectedMailboxName);
    rename->setObjectName(QStringLiteral("renameMailbox"));
    rename->setEnabled(box && box->canRenameMailbox());
    QAction* remove = menu->addAction(SMSLocalizedString(QStringLiteral("kRemoveMailbox")), this,
                                      &QXSMSWindow::removeSelectedMailboxes);
    remove->setObjectName(QStringLiteral("removeMailbox"));
    remove->setEnabled(box && box->canDeleteMailbox());
    if (box && box->isTrash()) {
        QAction* empty = menu->addAction(SMSLocalizedString(QStringLiteral("kEmptyTrash")), this,
                                         [this] { m_controller.emptyTrash(); });
        empty->setObjectName(QStringLiteral("emptyTrash"));
        empty->setEnabled(box->isFullTrash());
    }
    return menu;
}
