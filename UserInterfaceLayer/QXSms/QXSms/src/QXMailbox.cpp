#include "qxsms/QXMailbox.h"

#include "qxsms/DeviceActionProtocol.h"
#include "qxsms/QXAdressToken.h"
#include "qxsms/SMSLocalizedString.h"

#include "QXDevice.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"
#include "smskit/SXRMessageInputView.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

const QString kDate = QStringLiteral("date");
const QString kMessage = QStringLiteral("message");
const QString kSpecialChars = QStringLiteral("specialChars");
const QString kNumber = QStringLiteral("number");
const QString kMemory = QStringLiteral("memory");
const QString kMemIndexes = QStringLiteral("memIndexes");
const QString kMultiPartRef = QStringLiteral("multiPartMessageRef");

const QString kClassKey = QStringLiteral("$class");
constexpr qint64 kMultipartWindowSeconds = 300;

bool isStringList(const QVariant& v, QStringList* out)
{
    if (v.typeId() != QMetaType::QVariantList)
        return false;
    QStringList list;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return false;
        list.append(item.toString());
    }
    *out = list;
    return true;
}

QVariantMap writtenDict(const QString& text, bool special, const QDateTime& now)
{
    return {{kDate, now}, {kMessage, text}, {kSpecialChars, special}};
}

}  // namespace

// --- QXMessageFields ---------------------------------------------------------------------------

namespace {

using F = QXMessageFields;

const QString kSlotKeys[F::kSlots] = {kDate, kMemIndexes, kMemory, kMessage, kMultiPartRef, QStringLiteral("name"),
                                      kNumber, kSpecialChars};

}  // namespace

int QXMessageFields::slotOf(QStringView key)
{
    for (int slot = 0; slot < kSlots; ++slot)
        if (key == kSlotKeys[slot])
            return slot;
    return -1;
}

const QString& QXMessageFields::slotKey(int slot)
{
    return kSlotKeys[slot];
}

QXMessageFields::QXMessageFields(const QVariantMap& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        insert(it.key(), it.value());
}

int QXMessageFields::textIndex(int slot)
{
    switch (slot) {
    case kMemIndexes: return 0;
    case kMemory: return 1;
    case kMessage: return 2;
    case kMultiPartRef: return 3;
    case kName: return 4;
    case kNumber: return 5;
    default: return -1;
    }
}

void QXMessageFields::insert(int slot, const QVariant& value)
{
    const unsigned bit = 1u << slot;
    m_present &= ~bit;
    const int text = textIndex(slot);
    bool typed = false;
    if (slot == kDate && value.typeId() == QMetaType::QDateTime) {
        m_date = value.toDateTime();
        typed = true;
    } else if (text >= 0 && value.typeId() == QMetaType::QString) {
        m_texts[text] = value.toString();
        typed = true;
    } else if (slot == kSpecialChars && value.typeId() == QMetaType::Bool) {
        m_specialChars = value.toBool();
        typed = true;
    }
    if (typed) {
        m_present |= bit;
        if (!m_extra.isEmpty())
            m_extra.remove(slotKey(slot));
        return;
    }
    if (slot == kDate)
        m_date = QDateTime();
    else if (text >= 0)
        m_texts[text] = QString();
    if (value.isValid())
        m_extra.insert(slotKey(slot), value);  // another type than usual
    else
        m_extra.remove(slotKey(slot));
}

void QXMessageFields::insert(const QString& key, const QVariant& value)
{
    const int slot = slotOf(key);
    if (slot >= 0)
        insert(slot, value);
    else if (value.isValid())
        m_extra.insert(key, value);
    else
        m_extra.remove(key);
}

QVariant QXMessageFields::at(int slot) const
{
    if (!(m_present & (1u << slot)))
        return m_extra.isEmpty() ? QVariant() : m_extra.value(slotKey(slot));
    switch (slot) {
    case kDate: return m_date;
    case kSpecialChars: return m_specialChars;
    default: return m_texts[textIndex(slot)];
    }
}

const QString* QXMessageFields::text(int slot) const
{
    const int i = textIndex(slot);
    return i >= 0 && (m_present & (1u << slot)) ? &m_texts[i] : nullptr;
}

QVariant QXMessageFields::value(const QString& key) const
{
    const int slot = slotOf(key);
    return slot >= 0 ? at(slot) : m_extra.value(key);
}

QVariantMap QXMessageFields::toMap() const
{
    QVariantMap map = m_extra;
    for (int slot = 0; slot < kSlots; ++slot)
        if (m_present & (1u << slot))
            map.insert(kSlotKeys[slot], at(slot));
    return map;
}

// --- QXMessage ---------------------------------------------------------------------------------

const QString& QXMessage::sendError() const
{
    static const QString none;
    return m_sendError ? *m_sendError : none;
}

QXMessagePtr QXMessage::fromStored(QXMessageFields fields, QStringList numbers, bool isRead, QStringList numbersLeft)
{
    auto m = std::make_shared<QXMessage>();
    m->m_messageDict = std::move(fields);
    m->m_phoneNumbers = std::move(numbers);
    m->m_isRead = isRead;
    m->m_numbersLeft = std::move(numbersLeft);
    return m;
}

QXMessagePtr QXMessage::smsFromDeviceDict(const QVariantMap& deviceDict)
{
    auto m = std::make_shared<QXMessage>();
    m->m_messageDict = QXMessageFields(deviceDict);
    if (deviceDict.contains(kNumber))
        m->m_phoneNumbers = {deviceDict.value(kNumber).toString()};
    return m;
}

QXMessagePtr QXMessage::smsWithMessage(const QString& text, const QStringList& receivers, bool hasSpecialChars,
                                       const QDateTime& now)
{
    auto m = std::make_shared<QXMessage>();
    m->updateText(text, hasSpecialChars, receivers, now);
    return m;
}

void QXMessage::updateText(const QString& text, bool hasSpecialChars, const QStringList& receivers,
                           const QDateTime& now)
{
    m_messageDict = QXMessageFields(writtenDict(text, hasSpecialChars, now));
    m_phoneNumbers = receivers;
    m_numbersLeft = receivers;
}

void QXMessage::updateIndexTo(const QVariant& indexes)
{
    m_messageDict.insert(F::kMemIndexes, indexes);
}

void QXMessage::updateMessage(const QXMessage& other)
{
    m_messageDict = other.m_messageDict;
}

void QXMessage::wasRemovedFromDevice()
{
    m_messageDict.remove(F::kMemory);
}

void QXMessage::wasSent(const QDateTime& now)
{
    m_sendError.reset();
    m_messageDict.insert(F::kDate, now);
}

QString QXMessage::message() const
{
    return m_messageDict.at(F::kMessage).toString();
}

QDateTime QXMessage::date() const
{
    return m_messageDict.at(F::kDate).toDateTime();
}

bool QXMessage::hasSpecialCharacters() const
{
    return m_messageDict.at(F::kSpecialChars).toBool();
}

QString QXMessage::number() const
{
    return m_phoneNumbers.isEmpty() ? QString() : m_phoneNumbers.first();
}

QVariant QXMessage::objectForKey(const QString& key) const
{
    if (key == kNumber) {
        const QString n = number();
        return n.isNull() ? QVariant() : QVariant(n);
    }
    if (key == kDate || key == kMessage || key == kSpecialChars)
        return m_messageDict.value(key);
    throw std::logic_error(
        QStringLiteral("called [QXMessage objectForKey:%1] - but that key is not allowed").arg(key).toStdString());
}

int QXMessage::partCount() const
{
    smskit::SXRMessageInputView view;
    view.resize(1, 1);
    view.setSpecialCharsAllowed(true);
    view.setMessageText(message());
    return view.numParts() * int(m_phoneNumbers.size());
}

QString QXMessage::formattedReceivers() const
{
    QStringList shown;
    for (const QString& n : m_phoneNumbers) {
        const corvilo::ABPerson person = QXAdressToken::findBestPersonForNumber(n);
        const auto token = QXAdressToken::withPerson(person);
        const QString name = token ? token->getDisplayString() : QString();
        shown.append(name.isEmpty() ? n : name);
    }
    return shown.join(QStringLiteral(", "));
}

QByteArray QXMessage::getMessageText() const
{
    return hasSpecialCharacters() ? message().toUtf8() : message().toLocal8Bit();
}

bool QXMessage::hasMissingPartMarker(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("<[0-9][0-9][0-9]-[0-9][0-9][0-9]-[0-9][0-9][0-9]>"));
    return !text.isNull() && marker.match(text).hasMatch();
}

bool QXMessage::isPartOfMessage() const
{
    const QVariant ref = m_messageDict.at(F::kMultiPartRef);
    return ref.typeId() == QMetaType::QString && !ref.toString().isEmpty() &&
           m_messageDict.contains(F::kMessage) && hasMissingPartMarker(message());
}

bool QXMessage::isEqual(const QXMessage& other) const
{
    if (m_phoneNumbers != other.m_phoneNumbers)
        return false;
    const bool hasDate = m_messageDict.contains(F::kDate);
    const bool otherHasDate = other.m_messageDict.contains(F::kDate);
    // A message without a date is never the same as one with a date.
    const bool sameDate = hasDate == otherHasDate && (!hasDate || date() == other.date());
    if (sameDate && m_messageDict.at(F::kMessage) == other.m_messageDict.at(F::kMessage))
        return true;

    const QString ref = m_messageDict.at(F::kMultiPartRef).toString();
    const QString otherRef = other.m_messageDict.at(F::kMultiPartRef).toString();
    if (ref.isEmpty() || otherRef.isEmpty() || ref != otherRef)
        return false;
    const QDateTime a = date();
    const QDateTime b = other.date();
    if (!a.isValid() || !b.isValid() || std::llabs(a.secsTo(b)) > kMultipartWindowSeconds)
        return false;
    return (m_messageDict.contains(F::kMessage) && hasMissingPartMarker(message())) ||
           (other.m_messageDict.contains(F::kMessage) && hasMissingPartMarker(other.message()));
}

size_t QXMessage::hash() const
{
    size_t h = qHash(m_phoneNumbers);
    m_messageDict.forEach([&h](const QString& key, const QVariant& value) { h ^= qHash(key) ^ qHash(value.toString()); });
    return h;
}

QString QXMessage::description() const
{
    QString dict;
    QDebug(&dict) << m_messageDict.toMap();
    return QStringLiteral("numbersLeft: %1\nphoneNumbers: %2\n%3")
        .arg(m_numbersLeft.join(QLatin1Char(',')), m_phoneNumbers.join(QLatin1Char(',')), dict);
}

QVariantMap QXMessage::archive() const
{
    QVariantMap a{{kClassKey, QStringLiteral("QXMessage")},
                  {QStringLiteral("MessageDict"), m_messageDict.toMap()},
                  {QStringLiteral("Numbers"), QVariant(m_phoneNumbers)},
                  {QStringLiteral("IsRead"), m_isRead}};
    if (!m_numbersLeft.isEmpty())
        a.insert(QStringLiteral("NumbersLeft"), QVariant(m_numbersLeft));
    return a;
}

QXMessagePtr QXMessage::unarchive(const QVariant& entry, QString* reason)
{
    const QVariantMap a = entry.toMap();
    if (entry.typeId() != QMetaType::QVariantMap || a.value(kClassKey).toString() != QLatin1String("QXMessage")) {
        *reason = QStringLiteral("an entry is no message");
        return nullptr;
    }
    auto m = std::make_shared<QXMessage>();
    const QVariant dict = a.value(QStringLiteral("MessageDict"));
    if (dict.typeId() != QMetaType::QVariantMap || !isStringList(a.value(QStringLiteral("Numbers")), &m->m_phoneNumbers)) {
        *reason = QStringLiteral("a message lacks its dictionary or numbers");
        return nullptr;
    }
    m->m_messageDict = QXMessageFields(dict.toMap());
    const QVariant read = a.value(QStringLiteral("IsRead"));
    if (read.isValid() && read.typeId() != QMetaType::Bool) {
        *reason = QStringLiteral("a message's read flag is no boolean");
        return nullptr;
    }
    m->m_isRead = read.toBool();
    const QVariant left = a.value(QStringLiteral("NumbersLeft"));
    if (left.isValid() && !isStringList(left, &m->m_numbersLeft)) {
        *reason = QStringLiteral("a message's numbers left are no list of texts");
        return nullptr;
    }
    return m;
}

// --- QXMailbox ---------------------------------------------------------------------------------

QXMailboxPtr QXMailbox::mailboxWithName(const QString& name, QXMailboxManager* manager)
{
    return std::make_shared<QXMailbox>(name, manager);
}

QXMailboxPtr QXMailbox::newUntitled()
{
    static int counter = 0;
    return std::make_shared<QXMailbox>(
        QStringLiteral("%1 %2").arg(SMSLocalizedString(QStringLiteral("kUntitledSMSFolderName"))).arg(counter++),
        nullptr);
}

const QSet<QString>& QXMailbox::specialMailboxNames()
{
    static const QSet<QString> names = {QLatin1String(kInbox), QLatin1String(kOutbox), QLatin1String(kSent),
                                        QLatin1String(kDrafts), QLatin1String(kTrash)};
    return names;
}

QString QXMailbox::localizedName() const
{
    return isSpecial() ? SMSLocalizedString(m_name) : m_name;
}

void QXMailbox::removeMessage(const QXMessage* message)
{
    for (int i = 0; i < m_messages.size(); ++i) {
        if (m_messages.at(i).get() == message) {
            m_messages.removeAt(i);
            return;
        }
    }
}

int QXMailbox::indexOfMessage(const QXMessage& message) const
{
    for (int i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i)->isEqual(message))
            return i;
    return -1;
}

int QXMailbox::unreadCount() const
{
    int n = 0;
    for (const auto& m : m_messages)
        n += m->isUnread() ? 1 : 0;
    return n;
}

bool QXMailbox::shouldDisplaySenderHeaderForNumbers() const
{
    return m_name == QLatin1String(kInbox) || !isSpecial();
}

QString QXMailbox::addressColumnName() const
{
    return SMSLocalizedString(shouldDisplaySenderHeaderForNumbers() ? QStringLiteral("kSenderColumnName")
                                                                    : QStringLiteral("kReceiverColumnName"));
}

QString QXMailbox::imageIdentifier() const
{
    if (isTrash())
        return isFullTrash() ? QStringLiteral("SMS_Delete") : QStringLiteral("SMS_Trash");
    return isSpecial() ? m_name : QStringLiteral("SMS_Folder");
}

QImage QXMailbox::imageForMailbox() const
{
    const QString id = imageIdentifier();
    IconLoaderProtocol* loader = m_manager && m_manager->owner() ? m_manager->owner()->iconLoader() : nullptr;
    if (loader) {
        const QImage image = loader->imageForIdentifer(id, QStringLiteral("SMS"));
        if (!image.isNull())
            return image;
    }
    return QImage(QStringLiteral(":/qxsms/%1.png").arg(id));
}

QVariantMap QXMailbox::archive() const
{
    QVariantList messages;
    for (const auto& m : m_messages)
        messages.append(m->archive());
    return {{kClassKey, QStringLiteral("QXMailbox")}, {QStringLiteral("Name"), m_name},
            {QStringLiteral("Messages"), messages}};
}

QXMailboxPtr QXMailbox::unarchive(const QVariant& entry, QString* reason)
{
    const QVariantMap a = entry.toMap();
    if (entry.typeId() != QMetaType::QVariantMap || a.value(kClassKey).toString() != QLatin1String("QXMailbox") ||
        a.value(QStringLiteral("Name")).typeId() != QMetaType::QString ||
        a.value(QStringLiteral("Messages")).typeId() != QMetaType::QVariantList) {
        *reason = QStringLiteral("an entry is no mailbox");
        return nullptr;
    }
    auto box = std::make_shared<QXMailbox>(a.value(QStringLiteral("Name")).toString(), nullptr);
    for (const QVariant& m : a.value(QStringLiteral("Messages")).toList()) {
        auto message = QXMessage::unarchive(m, reason);
        if (!message)
            return nullptr;
        box->m_messages.append(message);
    }
    return box;
}

// --- QXMailboxManager --------------------------------------------------------------------------

QString QXMailboxManager::storeDirectory()
{
    QString base = corvilo::paths::applicationSupportDir();
    if (base.isEmpty())
        base = QDir::tempPath();
    QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                   : QString();
    if (program.isEmpty())
        program = QStringLiteral("Corvilo");
    return base + QLatin1Char('/') + program;
}

QString QXMailboxManager::storeFileName(const QString& imsi)
{
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{5,15}\\z"));
    if (digits.match(imsi).hasMatch())
        return QStringLiteral("sms-store-%1.keyedArchive").arg(imsi);
    return QStringLiteral("sms-store.keyedArchive");
}

QString QXMailboxManager::currentIMSI() const
{
    DeviceActionMachine* machine = m_owner ? m_owner->actionMachine() : nullptr;
    const auto device = machine ? machine->device() : nullptr;
    const auto* usb = dynamic_cast<const QXUSBDevice*>(device.get());
    return usb ? usb->currentIMSI() : QString();
}

QString QXMailboxManager::smsSaveFilePath() const
{
    const QString dir = storeDirectory();
    corvilo::paths::makeDirectory(dir, 0700);
    return dir + QLatin1Char('/') + storeFileName(currentIMSI());
}

QList<QXMailboxPtr> QXMailboxManager::specialMailboxes(QXMailboxManager* manager)
{
    QList<QXMailboxPtr> list;
    for (const char* name : {QXMailbox::kInbox, QXMailbox::kOutbox, QXMailbox::kSent, QXMailbox::kDrafts, QXMailbox::kTrash})
        list.append(QXMailbox::mailboxWithName(QLatin1String(name), manager));
    return list;
}

void QXMailboxManager::loadSMSFromApplicationSupportFolder()
{
    loadFrom(smsSaveFilePath());
}

namespace {

QString leftOutFile(const QString& store)
{
    return store + QStringLiteral(".left-out");
}

}  // namespace

void QXMailboxManager::acknowledgeLeftOut()
{
    m_leftOutNotice = 0;
    if (!m_loadedPath.isEmpty())
        QFile::remove(leftOutFile(m_loadedPath));
}

void QXMailboxManager::loadFrom(const QString& path)
{
    m_loaded = true;
    m_loadedPath = path;
    m_leftOutNotice = 0;
    QFile count(leftOutFile(path));
    if (count.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qsizetype n = QString::fromLatin1(count.read(32)).trimmed().toLongLong(&ok);
        m_leftOutNotice = ok && n > 0 ? n : 0;
    }
    QFile file(path);
    if (!file.exists()) {
        m_mailboxes = specialMailboxes(this);
        return;
    }
    QString reason;
    std::optional<QList<QXMailboxPtr>> boxes;
    if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    else if (file.size() > m_storeLimit)
        reason = QStringLiteral("the file is too large");  // not one that the store writes
    else
        boxes = decode(file.readAll(), &reason, m_storeLimit);
    file.close();
    if (!boxes) {
        // Keep what cannot be read for the user; start afresh.
        qWarning().noquote() << "QXMailboxManager.load: cannot read" << path << ":" << reason;
        const QString aside = path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        QFile::rename(path, aside);
        m_mailboxes = specialMailboxes(this);
        return;
    }
    m_mailboxes = *boxes;
    for (const auto& box : m_mailboxes)
        box->setManager(this);
}

bool QXMailboxManager::writeTo(const QString& path)
{
    QString error;
    qsizetype leftOut = 0;
    const QByteArray bytes = encodeWithin(m_mailboxes, m_storeLimit, &leftOut);
    if (leftOut > 0) {
        qsizetype all = 0;
        for (const auto& box : m_mailboxes)
            all += box->messages().size();
        qWarning().noquote() << QStringLiteral("QXMailboxManager.store: %1 would be larger than %2 bytes: "
                                               "the %3 oldest of %4 messages are left out")
                                    .arg(path)
                                    .arg(m_storeLimit)
                                    .arg(leftOut)
                                    .arg(all);
    }
    bool ok = false;
    if (bytes.isEmpty())
        error = QStringLiteral("the mailboxes do not fit in %1 bytes").arg(m_storeLimit);
    else
        ok = corvilo::plist::writeFileAtomically(path, bytes, 0600, &error);
    // The next start tells the user how many old messages the store no longer holds (with those
    // of an earlier write that the user has not been told of yet).
    if (ok && leftOut > 0) {
        const qint64 untold = qint64(leftOut) + (path == m_loadedPath ? qint64(m_leftOutNotice) : 0);
        QString countError;
        if (!corvilo::plist::writeFileAtomically(leftOutFile(path), QByteArray::number(untold) + '\n', 0600, &countError))
            qWarning().noquote() << QStringLiteral("QXMailboxManager.store: %1 (%2)").arg(leftOutFile(path), countError);
    }
    if (!ok)
        qWarning().noquote() << QStringLiteral("QXMailboxManager.store: Failed to create archive %1 (%2)").arg(path, error);
    if (!QFile::exists(path))
        qWarning().noquote() << QStringLiteral("QXMailboxManager.store: File %1 does not exist").arg(path);
    return ok;
}

bool QXMailboxManager::storeSMSToApplicationSupportFolder()
{
    // Nothing loaded (background mode): an empty list must not replace the store.
    if (!m_loaded)
        return true;
    const QString path = smsSaveFilePath();
    const QString shared = storeDirectory() + QLatin1Char('/') + storeFileName(QString());
    if (path == m_loadedPath || m_loadedPath == shared) {
        // Same SIM, or the first known IMSI: the mailboxes move to that SIM's store.
        m_loadedPath = path;
        return writeTo(path);
    }
    // The mailboxes belong to the store they were read from; another SIM's store is read anew.
    const bool ok = writeTo(m_loadedPath);
    if (path != shared)
        loadFrom(path);
    return ok;
}

QXMailboxPtr QXMailboxManager::mailboxWithName(const QString& name) const
{
    for (const auto& box : m_mailboxes)
        if (box->unlocalizedName() == name)
            return box;
    return nullptr;
}

QXMailboxPtr QXMailboxManager::mailboxForMessage(const QXMessage& message) const
{
    for (const auto& box : m_mailboxes)
        if (box->indexOfMessage(message) >= 0)
            return box;
    return nullptr;
}

bool QXMailboxManager::isDraft(const QXMessage& message) const
{
    const auto box = mailboxAtIndex(kDraftsIndex);
    return box && box->indexOfMessage(message) >= 0;
}

bool QXMailboxManager::isMessageStillInOutBox(const QXMessage& message) const
{
    const auto box = mailboxAtIndex(kOutboxIndex);
    return box && box->indexOfMessage(message) >= 0;
}

void QXMailboxManager::moveMessages(const QList<QXMessagePtr>& messages, const QXMailboxPtr& target)
{
    for (const auto& m : messages) {
        if (const auto from = mailboxForMessage(*m)) {
            const int i = from->indexOfMessage(*m);
            from->removeMessage(from->messageAtIndex(i).get());
        }
        target->addMessage(m);
    }
}

void QXMailboxManager::emptyTrash()
{
    if (const auto trash = mailboxAtIndex(kTrashIndex))
        *trash = QXMailbox(trash->unlocalizedName(), this);
}

void QXMailboxManager::addMailbox(const QXMailboxPtr& mailbox, int index)
{
    mailbox->setManager(this);
    if (index < kFirstUserIndex || index > m_mailboxes.size())
        index = int(m_mailboxes.size());
    m_mailboxes.insert(index, mailbox);
}

void QXMailboxManager::removeMailbox(const QXMailboxPtr& mailbox)
{
    if (mailbox->canDeleteMailbox())
        m_mailboxes.removeOne(mailbox);
}

void QXMailboxManager::moveMailbox(const QXMailboxPtr& mailbox, int index)
{
    if (!mailbox->canMoveMailbox() || !m_mailboxes.contains(mailbox))
        return;
    m_mailboxes.removeOne(mailbox);
    index = std::clamp(index, kFirstUserIndex, int(m_mailboxes.size()));
    m_mailboxes.insert(index, mailbox);
}

namespace {

// What archive() gives, written as it comes: keys in the order of the archive's dictionaries.
void writeMessage(corvilo::plist::XmlWriter& w, const QXMessage& m)
{
    w.beginDict();
    w.key(kClassKey);
    w.string(QStringLiteral("QXMessage"));
    w.key(QStringLiteral("IsRead"));
    w.boolean(m.isRead());
    w.key(QStringLiteral("MessageDict"));
    bool any = false;
    m.fields().forEach([&any](const QString&, const QVariant&) { any = true; });
    if (!any) {
        w.value(QVariant(QVariantMap()));
    } else {
        w.beginDict();
        m.fields().forEach([&w](const QString& key, const QVariant& value) {
            w.key(key);
            w.value(value);
        });
        w.endDict();
    }
    w.key(QStringLiteral("Numbers"));
    w.stringList(m.phoneNumbers());
    if (!m.numbersLeft().isEmpty()) {
        w.key(QStringLiteral("NumbersLeft"));
        w.stringList(m.numbersLeft());
    }
    w.endDict();
}

void writeMailbox(corvilo::plist::XmlWriter& w, const QXMailbox& box)
{
    w.beginDict();
    w.key(kClassKey);
    w.string(QStringLiteral("QXMailbox"));
    w.key(QStringLiteral("Messages"));
    if (box.messages().isEmpty()) {
        w.emptyArray();
    } else {
        w.beginArray();
        for (const auto& m : box.messages())
            writeMessage(w, *m);
        w.endArray();
    }
    w.key(QStringLiteral("Name"));
    w.string(box.unlocalizedName());
    w.endDict();
}

}  // namespace

QByteArray QXMailboxManager::encode(const QList<QXMailboxPtr>& mailboxes)
{
    // Written straight from the mailboxes; a value that only the general writer takes (a real
    // number, a date before 2001 ...) sends the whole list through the archive tree.
    corvilo::plist::XmlWriter w;
    if (mailboxes.isEmpty()) {
        w.emptyArray();
    } else {
        w.beginArray();
        for (const auto& box : mailboxes)
            writeMailbox(w, *box);
        w.endArray();
    }
    if (auto text = w.finish())
        return *std::move(text);
    QVariantList root;
    for (const auto& box : mailboxes)
        root.append(box->archive());
    return corvilo::plist::toXml(root);
}

namespace {

// The bytes that a message adds to the stored form, where it stands (three levels down).
qint64 storedSize(const QXMessage& m)
{
    const auto skeleton = [](const QXMessage* message) {
        corvilo::plist::XmlWriter w;
        w.beginArray();
        w.beginDict();
        w.beginArray();
        if (message)
            writeMessage(w, *message);
        w.endArray();
        w.endDict();
        w.endArray();
        return w.finish();
    };
    static const qint64 kEmpty = skeleton(nullptr)->size();
    if (const auto text = skeleton(&m))
        return text->size() - kEmpty;
    // Values outside the plain form: their general text, a line a level, plus the indentation.
    const QByteArray text = corvilo::plist::toXml(m.archive());
    return text.size() + 3 * text.count('\n');
}

}  // namespace

QByteArray QXMailboxManager::encodeWithin(const QList<QXMailboxPtr>& mailboxes, qint64 maxBytes, qsizetype* leftOut)
{
    *leftOut = 0;
    QByteArray bytes = encode(mailboxes);
    if (bytes.size() <= maxBytes)
        return bytes;

    // Oldest first: messages without a date, then by date; within a mailbox by position.
    struct Entry {
        QDateTime date;
        int box;
        int index;
        qint64 size;
    };
    std::vector<Entry> entries;
    for (int b = 0; b < mailboxes.size(); ++b) {
        const auto& messages = mailboxes.at(b)->messages();
        for (int i = 0; i < messages.size(); ++i)
            entries.push_back({messages.at(i)->date(), b, i, storedSize(*messages.at(i))});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.date.isValid() != b.date.isValid())
            return !a.date.isValid();
        return a.date < b.date;
    });
    std::vector<std::vector<bool>> kept(size_t(mailboxes.size()));
    for (int b = 0; b < mailboxes.size(); ++b)
        kept[size_t(b)].assign(size_t(mailboxes.at(b)->messages().size()), true);

    size_t dropped = 0;
    qint64 excess = bytes.size() - maxBytes;
    while (excess > 0) {
        // Leave out the oldest until their share covers the excess, then measure again.
        qint64 freed = 0;
        while (freed < excess && dropped < entries.size()) {
            const Entry& e = entries[dropped++];
            kept[size_t(e.box)][size_t(e.index)] = false;
            freed += e.size;
        }
        QList<QXMailboxPtr> rest;
        for (int b = 0; b < mailboxes.size(); ++b) {
            auto box = std::make_shared<QXMailbox>(mailboxes.at(b)->unlocalizedName(), nullptr);
            const auto& messages = mailboxes.at(b)->messages();
            for (int i = 0; i < messages.size(); ++i)
                if (kept[size_t(b)][size_t(i)])
                    box->addMessage(messages.at(i));
            rest.append(box);
        }
        bytes = encode(rest);
        excess = bytes.size() - maxBytes;
        if (excess > 0 && dropped == entries.size())
            return {};
    }
    *leftOut = qsizetype(dropped);
    return bytes;
}

namespace {

bool readStringList(corvilo::plist::XmlReader& r, QStringList* out)
{
    if (r.emptyArray())
        return true;
    if (!r.beginArray())
        return false;
    QString s;
    while (!r.endArray()) {
        if (!r.string(&s))
            return false;
        out->append(std::move(s));
    }
    return true;
}

// One message as writeMessage writes it.
QXMessagePtr readMessage(corvilo::plist::XmlReader& r)
{
    QString text;
    bool isRead = false;
    if (!r.beginDict() || !r.key("$class") || !r.string(&text) || text != QLatin1String("QXMessage") ||
        !r.key("IsRead") || !r.boolean(&isRead) || !r.key("MessageDict"))
        return nullptr;
    QXMessageFields fields;
    if (!r.emptyDict()) {
        if (!r.beginDict())
            return nullptr;
        QString key;
        QVariant value;
        while (!r.endDict()) {
            if (!r.key(&key) || !r.value(&value))
                return nullptr;
            fields.insert(key, std::move(value));
        }
    }
    QStringList numbers, left;
    if (!r.key("Numbers") || !readStringList(r, &numbers))
        return nullptr;
    if (r.key("NumbersLeft") && !readStringList(r, &left))
        return nullptr;
    if (left == numbers)
        left = numbers;  // one list for both
    if (!r.endDict())
        return nullptr;
    // The sender is most often the dictionary's number: one text for both.
    const QString* number = fields.text(QXMessageFields::kNumber);
    if (numbers.size() == 1 && number && numbers.first() == *number)
        numbers.first() = *number;
    return QXMessage::fromStored(std::move(fields), std::move(numbers), isRead, std::move(left));
}

QXMailboxPtr readMailbox(corvilo::plist::XmlReader& r)
{
    QString text;
    if (!r.beginDict() || !r.key("$class") || !r.string(&text) || text != QLatin1String("QXMailbox") ||
        !r.key("Messages"))
        return nullptr;
    QList<QXMessagePtr> messages;
    if (!r.emptyArray()) {
        if (!r.beginArray())
            return nullptr;
        while (!r.endArray()) {
            auto m = readMessage(r);
            if (!m)
                return nullptr;
            messages.append(std::move(m));
        }
    }
    if (!r.key("Name") || !r.string(&text) || !r.endDict())
        return nullptr;
    auto box = std::make_shared<QXMailbox>(text, nullptr);
    messages.squeeze();
    box->setMessages(std::move(messages));
    return box;
}

// The store as encode writes it, read straight into the mailboxes; nullopt for anything else.
std::optional<QList<QXMailboxPtr>> readPlainStore(const QByteArray& bytes)
{
    corvilo::plist::XmlReader r(bytes);
    r.shareShortTexts(true);  // names, memories, indexes and numbers repeat from message to message
    QList<QXMailboxPtr> boxes;
    if (!r.emptyArray()) {
        if (!r.beginArray())
            return std::nullopt;
        while (!r.endArray()) {
            auto box = readMailbox(r);
            if (!box)
                return std::nullopt;
            boxes.append(std::move(box));
        }
    }
    if (!r.finish())
        return std::nullopt;
    return boxes;
}

}  // namespace

std::optional<QList<QXMailboxPtr>> QXMailboxManager::decode(const QByteArray& bytes, QString* reason, qint64 maxBytes)
{
    if (bytes.size() > maxBytes) {
        *reason = QStringLiteral("property list larger than %1 bytes").arg(maxBytes);
        return std::nullopt;
    }
    // What encode writes is read in one pass; anything else through the general reader.
    std::optional<QList<QXMailboxPtr>> plain = readPlainStore(bytes);
    if (plain)
        return checkedStore(std::move(*plain), reason);
    return decodeThroughTree(bytes, reason, maxBytes);
}

std::optional<QList<QXMailboxPtr>> QXMailboxManager::decodeThroughTree(const QByteArray& bytes, QString* reason,
                                                                      qint64 maxBytes)
{
    QList<QXMailboxPtr> boxes;
    {
        QString error;
        const auto root = corvilo::plist::parse(bytes, &error, maxBytes);
        if (!root) {
            *reason = error;
            return std::nullopt;
        }
        if (root->typeId() != QMetaType::QVariantList) {
            *reason = QStringLiteral("the store holds no list of mailboxes");
            return std::nullopt;
        }
        for (const QVariant& entry : root->toList()) {
            auto box = QXMailbox::unarchive(entry, reason);
            if (!box)
                return std::nullopt;
            boxes.append(box);
        }
    }
    return checkedStore(std::move(boxes), reason);
}

std::optional<QList<QXMailboxPtr>> QXMailboxManager::checkedStore(QList<QXMailboxPtr> boxes, QString* reason)
{
    // The five special mailboxes lead, in their order; anything else is no store of ours.
    const char* special[] = {QXMailbox::kInbox, QXMailbox::kOutbox, QXMailbox::kSent, QXMailbox::kDrafts,
                             QXMailbox::kTrash};
    for (int i = 0; i < 5; ++i) {
        if (i >= boxes.size() || boxes.at(i)->unlocalizedName() != QLatin1String(special[i])) {
            *reason = QStringLiteral("the special mailboxes are missing");
            return std::nullopt;
        }
    }
    for (int i = 5; i < boxes.size(); ++i) {
        if (boxes.at(i)->isSpecial()) {
            *reason = QStringLiteral("a special mailbox is listed twice");
            return std::nullopt;
        }
    }
    return boxes;
}
