// The SMS mailboxes: messages read from the device, written, sent or thrown away, in a list of
// named mailboxes kept by one manager and stored as one file per SIM card.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class DeviceActionMachine;
class IconLoaderProtocol;
class QXMailboxManager;

class QXMessage;
using QXMessagePtr = std::shared_ptr<QXMessage>;

// A message's dictionary, kept compactly: the keys that the device's and the written messages use
// in fields of their usual types, any other key (or one of those with another type) in a map.
// Keys come out in the order of a QVariantMap.
class QXMessageFields {
public:
    static constexpr int kDate = 0, kMemIndexes = 1, kMemory = 2, kMessage = 3, kMultiPartRef = 4, kName = 5,
                         kNumber = 6, kSpecialChars = 7, kSlots = 8;
    // The slot of a key, -1 for a key without one.
    static int slotOf(QStringView key);
    static const QString& slotKey(int slot);

    QXMessageFields() = default;
    explicit QXMessageFields(const QVariantMap& map);
    QVariantMap toMap() const;
    bool contains(int slot) const { return (m_present & (1u << slot)) || m_extra.contains(slotKey(slot)); }
    QVariant at(int slot) const;
    // The text of a slot that holds one (null otherwise), without a copy.
    const QString* text(int slot) const;
    QVariant value(const QString& key) const;
    void insert(int slot, const QVariant& value);
    void insert(const QString& key, const QVariant& value);
    void remove(int slot) { insert(slot, QVariant()); }
    // Calls f(key, value) for each entry, in key order.
    template <typename F>
    void forEach(F&& f) const
    {
        auto extra = m_extra.cbegin();
        for (int slot = 0; slot < kSlots; ++slot) {
            for (; extra != m_extra.cend() && extra.key() < slotKey(slot); ++extra)
                f(extra.key(), extra.value());
            if (m_present & (1u << slot))
                f(slotKey(slot), at(slot));
        }
        for (; extra != m_extra.cend(); ++extra)
            f(extra.key(), extra.value());
    }
    bool operator==(const QXMessageFields& other) const { return toMap() == other.toMap(); }

private:
    static constexpr int kTexts = 6;  // indexes, memory, message, reference, name, number
    static int textIndex(int slot);

    QDateTime m_date;
    QString m_texts[kTexts];
    QVariantMap m_extra;
    quint16 m_present = 0;
    bool m_specialChars = false;
};

class QXMessage {
public:
    QXMessage() = default;
    // A message read from the device: a copy of its dictionary, its "number" as the one number.
    static QXMessagePtr smsFromDeviceDict(const QVariantMap& deviceDict);
    // A written message: "date" now, the text and the special-characters flag; every receiver left.
    static QXMessagePtr smsWithMessage(const QString& text, const QStringList& receivers,
                                       bool hasSpecialChars, const QDateTime& now);

    // Redoes the written message with new text, flag and receivers; the read flag stays.
    void updateText(const QString& text, bool hasSpecialChars, const QStringList& receivers,
                    const QDateTime& now);
    void updateIndexTo(const QVariant& indexes);
    // Takes over the other message's dictionary; numbers and read flag stay.
    void updateMessage(const QXMessage& other);
    void wasRemovedFromDevice();
    void wasSent(const QDateTime& now);

    QString message() const;
    QDateTime date() const;
    bool hasSpecialCharacters() const;
    // The first phone number, null without one.
    QString number() const;
    // "date", "message", "specialChars" or "number"; any other key throws (a programming error).
    QVariant objectForKey(const QString& key) const;

    const QStringList& phoneNumbers() const { return m_phoneNumbers; }
    const QStringList& numbersLeft() const { return m_numbersLeft; }
    void setNumbersLeft(const QStringList& left) { m_numbersLeft = left; }
    QVariantMap messageDict() const { return m_messageDict.toMap(); }
    const QXMessageFields& fields() const { return m_messageDict; }
    bool isRead() const { return m_isRead; }
    bool isUnread() const { return !m_isRead; }
    void didRead() { m_isRead = true; }
    // The last attempt to send it failed (with the reason shown to the user); not stored, the
    // next attempt clears it.
    bool sendFailed() const { return m_sendError && !m_sendError->isEmpty(); }
    const QString& sendError() const;
    void setSendError(const QString& reason) { m_sendError = std::make_unique<QString>(reason); }
    bool isOnDevice() const { return m_messageDict.contains(QXMessageFields::kMemory); }

    // SMS parts for all receivers (needs a widget application).
    int partCount() const;
    // The numbers joined by ", ", each shown as its address-book person where one matches.
    QString formattedReceivers() const;
    QByteArray getMessageText() const;
    // A part of a multipart message whose text still misses a part.
    bool isPartOfMessage() const;
    static bool hasMissingPartMarker(const QString& text);

    bool isEqual(const QXMessage& other) const;
    size_t hash() const;
    QString description() const;

    // Stored form; nullopt (with a reason) for a malformed entry.
    QVariantMap archive() const;
    static QXMessagePtr unarchive(const QVariant& entry, QString* reason);
    // A message of the stored form's parts (the store's reader).
    static QXMessagePtr fromStored(QXMessageFields fields, QStringList numbers, bool isRead, QStringList numbersLeft);

private:
    QXMessageFields m_messageDict;
    QStringList m_phoneNumbers;
    QStringList m_numbersLeft;
    bool m_isRead = false;
    std::unique_ptr<QString> m_sendError;  // rare: kept apart
};

class QXMailbox;
using QXMailboxPtr = std::shared_ptr<QXMailbox>;

class QXMailbox {
public:
    static constexpr const char* kInbox = "SMS_Inbox";
    static constexpr const char* kOutbox = "SMS_Outbox";
    static constexpr const char* kSent = "SMS_Sent";
    static constexpr const char* kDrafts = "SMS_Drafts";
    static constexpr const char* kTrash = "SMS_Trash";

    QXMailbox(const QString& name, QXMailboxManager* manager) : m_name(name), m_manager(manager) {}
    static QXMailboxPtr mailboxWithName(const QString& name, QXMailboxManager* manager);
    // A user mailbox named "<untitled folder> <n>" with a process-wide counter from 0.
    static QXMailboxPtr newUntitled();

    void setManager(QXMailboxManager* manager) { m_manager = manager; }
    QXMailboxManager* manager() const { return m_manager; }
    const QString& unlocalizedName() const { return m_name; }
    QString localizedName() const;
    void setLocalizedName(const QString& name) { m_name = name; }
    static const QSet<QString>& specialMailboxNames();
    bool isSpecial() const { return specialMailboxNames().contains(m_name); }

    const QList<QXMessagePtr>& messages() const { return m_messages; }
    QXMessagePtr messageAtIndex(int index) const { return m_messages.value(index); }
    void addMessage(const QXMessagePtr& message) { m_messages.append(message); }
    void setMessages(QList<QXMessagePtr> messages) { m_messages = std::move(messages); }
    void insertMessage(int index, const QXMessagePtr& message) { m_messages.insert(index, message); }
    // Removes the very object (not an equal one).
    void removeMessage(const QXMessage* message);
    int indexOfMessage(const QXMessage& message) const;
    int unreadCount() const;

    bool canDeleteMailbox() const { return !isSpecial(); }
    bool canRenameMailbox() const { return !isSpecial(); }
    bool canMoveMailbox() const { return !isSpecial(); }
    bool isTrash() const { return m_name == QLatin1String(kTrash); }
    bool isFullTrash() const { return isTrash() && !m_messages.isEmpty(); }
    bool shouldDisplaySenderHeaderForNumbers() const;
    QString addressColumnName() const;
    QString imageIdentifier() const;
    QImage imageForMailbox() const;

    QVariantMap archive() const;
    static QXMailboxPtr unarchive(const QVariant& entry, QString* reason);

private:
    QString m_name;
    QList<QXMessagePtr> m_messages;
    QXMailboxManager* m_manager = nullptr;
};

// What the manager asks of its SMS window controller.
class QXMailboxManagerOwner {
public:
    virtual ~QXMailboxManagerOwner() = default;
    virtual DeviceActionMachine* actionMachine() const = 0;
    virtual IconLoaderProtocol* iconLoader() const = 0;
};

class QXMailboxManager {
public:
    static constexpr int kInboxIndex = 0;
    static constexpr int kOutboxIndex = 1;
    static constexpr int kSentIndex = 2;
    static constexpr int kDraftsIndex = 3;
    static constexpr int kTrashIndex = 4;
    static constexpr int kFirstUserIndex = 5;

    explicit QXMailboxManager(QXMailboxManagerOwner* owner = nullptr) : m_owner(owner) {}

    QXMailboxManagerOwner* owner() const { return m_owner; }
    // The folder of the store files.
    static QString storeDirectory();
    // The file of an IMSI of 5 to 15 digits, else the shared file.
    static QString storeFileName(const QString& imsi);
    // The store of the current SIM, worked out anew at each call.
    QString smsSaveFilePath() const;
    QString currentIMSI() const;

    // The largest store file, read and written: about 180 000 messages.
    static constexpr qint64 kMaxStoreBytes = 128LL * 1024 * 1024;

    // Reads the store of the current SIM; five empty special mailboxes without a readable one
    // (an unreadable file, or one past the limit, is kept as "<file>.corrupt").
    void loadSMSFromApplicationSupportFolder();
    // Writes the mailboxes; nothing before a load. False when the file could not be written.
    // Mailboxes that would make a file past the limit are written with their newest messages
    // only (the oldest left out are logged); the mailboxes in memory keep them all.
    bool storeSMSToApplicationSupportFolder();
    // The limit of the store file (kMaxStoreBytes unless set).
    void setStoreLimit(qint64 bytes) { m_storeLimit = bytes; }
    qint64 storeLimit() const { return m_storeLimit; }
    bool isLoaded() const { return m_loaded; }
    const QString& loadedPath() const { return m_loadedPath; }
    // How many old messages the last write of the store that was loaded left out (kept beside it
    // as "<file>.left-out" until the user was told); 0 for none.
    qsizetype leftOutNotice() const { return m_leftOutNotice; }
    void acknowledgeLeftOut();

    const QList<QXMailboxPtr>& mailboxes() const { return m_mailboxes; }
    QXMailboxPtr mailboxAtIndex(int index) const { return m_mailboxes.value(index); }
    QXMailboxPtr mailboxWithName(const QString& name) const;
    QXMailboxPtr mailboxForMessage(const QXMessage& message) const;
    bool isDraft(const QXMessage& message) const;
    bool isMessageStillInOutBox(const QXMessage& message) const;
    void moveMessages(const QList<QXMessagePtr>& messages, const QXMailboxPtr& target);
    void emptyTrash();
    void addMailbox(const QXMailboxPtr& mailbox, int index = -1);
    void removeMailbox(const QXMailboxPtr& mailbox);
    void moveMailbox(const QXMailboxPtr& mailbox, int index);

    // The stored form of a mailbox list, and its reader (nullopt and a reason for bad input).
    static QByteArray encode(const QList<QXMailboxPtr>& mailboxes);
    static std::optional<QList<QXMailboxPtr>> decode(const QByteArray& bytes, QString* reason,
                                                     qint64 maxBytes = kMaxStoreBytes);
    // The same through the general property-list reader alone (the fuzzer compares the two).
    static std::optional<QList<QXMailboxPtr>> decodeThroughTree(const QByteArray& bytes, QString* reason,
                                                                qint64 maxBytes = kMaxStoreBytes);
    // The stored form within maxBytes: the newest messages that fit (messages without a date
    // count as the oldest); *leftOut is the number of messages left out. Empty when not even the
    // mailboxes without messages fit.
    static QByteArray encodeWithin(const QList<QXMailboxPtr>& mailboxes, qint64 maxBytes, qsizetype* leftOut);

private:
    void loadFrom(const QString& path);
    static std::optional<QList<QXMailboxPtr>> checkedStore(QList<QXMailboxPtr> boxes, QString* reason);
    bool writeTo(const QString& path);
    static QList<QXMailboxPtr> specialMailboxes(QXMailboxManager* manager);

    QXMailboxManagerOwner* m_owner;
    QList<QXMailboxPtr> m_mailboxes;
    bool m_loaded = false;
    QString m_loadedPath;
    qint64 m_storeLimit = kMaxStoreBytes;
    qsizetype m_leftOutNotice = 0;
};
