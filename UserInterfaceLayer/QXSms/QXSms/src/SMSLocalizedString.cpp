#include "qxsms/SMSLocalizedString.h"

#include <QHash>

QString SMSLocalizedString(const QString& key)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("SMS_Inbox"), QStringLiteral("Inbox")},
        {QStringLiteral("SMS_Outbox"), QStringLiteral("Outbox")},
        {QStringLiteral("SMS_Sent"), QStringLiteral("Sent")},
        {QStringLiteral("SMS_Drafts"), QStringLiteral("Drafts")},
        {QStringLiteral("SMS_Trash"), QStringLiteral("Trash")},
        {QStringLiteral("kUntitledSMSFolderName"), QStringLiteral("New Folder")},
        {QStringLiteral("kSenderColumnName"), QStringLiteral("From")},
        {QStringLiteral("kReceiverColumnName"), QStringLiteral("To")},
    };
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : *it;
}
