// The SMS window: the mailbox list with unread badges on the left, the message list with its
// search and the shown message on the right, the device feedback line below and a toolbar.
#pragma once

#include "qxsms/QXMailbox.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QSortFilterProxyModel>

#include <memory>

class QLineEdit;
class QMenu;
class QScrollArea;
class QTableView;
class QXSMSController;
class QXSelectToolViewList;
namespace Ui {
class SMSWindow;
}

// The messages of one mailbox: unread mark, correspondents, text, date.
class QXMessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IsRead, Address, Text, Date, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    void setMailbox(const QXMailboxPtr& mailbox);
    QXMailboxPtr mailbox() const { return m_mailbox; }
    QXMessagePtr messageAt(int row) const;
    void refresh();
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    QXMailboxPtr m_mailbox;
    QList<QXMessagePtr> m_messages;
};

// The search of the message list: the literal text, case- and accent-blind.
class QXMessageSearchProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearch(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_search;
};

class QXSMSWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kMovedMailboxes = "MovedMailboxes";
    static constexpr const char* kMovedMessages = "MovedMessages";

    explicit QXSMSWindow(QXSMSController& controller, QWidget* parent = nullptr);
    ~QXSMSWindow() override;

    void refreshGUI();
    void selectMailbox(int index);
    int selectedMailboxIndex() const;
    QList<QXMessagePtr> selectedMessages() const;
    void updateSearch(const QString& text);
    int visibleMessageCount() const;

    // Drops: messages onto rows other than Inbox, Outbox and Sent; mailboxes between rows from 5 on.
    static bool canDropMessagesOnRow(int row);
    static int mailboxDropRow(int proposedRow);
    bool dropMessages(const QList<int>& messageRows, int targetRow);
    bool dropMailboxes(const QList<int>& mailboxRows, int targetRow);
    bool canDragMailboxes(const QList<int>& rows) const;

    // Mailbox actions: a new untitled mailbox at the end, its name edited at once; the selected
    // mailboxes' messages to the Trash and the mailboxes removed; a rename of the selected one.
    void addMailbox();
    void removeSelectedMailboxes();
    void startEditingSelectedMailboxName();
    void renameMailbox(int row, const QString& name);
    // The mailbox list's context menu for a row: rename, remove, empty the Trash, each enabled
    // as the mailbox allows.
    QMenu* mailboxMenu(int row);
    // The message after the last selected one, unless that is the last.
    void selectNextSMS();
    void deleteSelectedMessages() { deleteSelected(); }
    // The message list's context menu: reply, forward and delete, enabled for a selection.
    QMenu* messageMenu();
    // The reading pane scrolls a text longer than it shows.
    QScrollArea* messageScrollArea() const { return m_messageArea; }

    QXSelectToolViewList* mailboxTable() const { return m_mailboxTable; }
    QTableView* smsTable() const { return m_smsTable; }
    QLineEdit* statusUpdateArea() const;
    QLineEdit* searchField() const { return m_searchField; }

Q_SIGNALS:
    void messageSelectionChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showFeedback(bool shown, const QString& text);
    void fitAddressColumn();
    void rebuildMailboxList();
    void showSelectedMessage();
    void openSelected(bool selectText);
    void deleteSelected();
    void buildToolbar();
    void recolourMailboxList();
    bool handleMessageKey(QKeyEvent* event);
    bool handleMailboxDrop(QEvent* event);

    QXSMSController& m_controller;
    std::unique_ptr<Ui::SMSWindow> m_ui;
    QXSelectToolViewList* m_mailboxTable;
    QTableView* m_smsTable;
    QXMessageListModel* m_messages;
    QXMessageSearchProxy* m_search;
    QLineEdit* m_searchField = nullptr;
    QScrollArea* m_messageArea = nullptr;
    int m_feedbackWidth = 0;
    bool m_splitPlaced = false;
};
