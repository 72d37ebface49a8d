/*
 * Connects the program's texts with the database, which may hold them enciphered or plain. The
 * constructor reads a marker word once and sets databaseCrypted; decodeDBStr and encodeDBStr then
 * follow that flag and use the shared cipher object only when it is set.
 */
#include "cvl/dbcommunicator.h"

#include "cvl/modulutils.h"
#include "cvl/textutil.h"
#include "cvl/tokenizer.h"
#include "cvl/yieldpoint.h"

namespace cvl {

DBCommunicator::DBCommunicator(std::shared_ptr<RealSQLDB> connection) : db(std::move(connection))
{
    initDatabaseCryptedVariable();
}

void DBCommunicator::initDatabaseCryptedVariable()
{
    if (!db)
        throw NilObjectException("initDatabaseCryptedVariable: no connection");
    const QStringList lines = db->getLinesFromTable(QStringLiteral("SELECT magicWord FROM magic WHERE magicWordID=1;"));
    for (const QString& line : lines) {
        const QString word = dbField(line, QStringLiteral("#"), 1);
        // The marker is readable only in a plain database, so a match switches deciphering off.
        // Without a row the flag keeps its earlier value.
        databaseCrypted = !text::same(word, QStringLiteral("abrakadabra"));
        CooperativeThreads::yieldPoint();
    }
}

QString DBCommunicator::decodeDBStr(const QString& value) const
{
    if (!databaseCrypted)
        return value;
    // Checked only for an enciphered database; a plain one works without a cipher object.
    if (!GlobalDBProperties::cryptObj)
        throw NilObjectException("decodeDBStr: no cipher object");
    return GlobalDBProperties::cryptObj->decrypt(value);
}

QString DBCommunicator::encodeDBStr(const QString& value) const
{
    if (!databaseCrypted)
        return value;
    if (!GlobalDBProperties::cryptObj)
        throw NilObjectException("encodeDBStr: no cipher object");
    return GlobalDBProperties::cryptObj->encrypt(value);
}

bool DBCommunicator::string2boolean(const QString& value) { return text::same(value, QStringLiteral("true")); }

}  // namespace cvl
