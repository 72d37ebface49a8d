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
        {QStringLiteral("kDidSaveSMSAsDraft"), QStringLiteral("Saved as draft")},
        {QStringLiteral("NewSMS_WinTitle"), QStringLiteral("%1 - New SMS %2")},
        {QStringLiteral("EnterNumberTlt"), QStringLiteral("No recipient")},
        {QStringLiteral("EnterNumberMsg"), QStringLiteral("Please enter at least one phone number.")},
        {QStringLiteral("kMissingTextInMessageTitle"), QStringLiteral("Empty message")},
        {QStringLiteral("kMissingTextInMessage"), QStringLiteral("The message has no text. Send it anyway?")},
        {QStringLiteral("kSendMessageAnyway"), QStringLiteral("Send Anyway")},
        {QStringLiteral("kCancel"), QStringLiteral("Cancel")},
        {QStringLiteral("SMS_Toolbar_Send_Lbl"), QStringLiteral("Send")},
        {QStringLiteral("SMS_Toolbar_Send_Tip"), QStringLiteral("Send the message")},
        {QStringLiteral("SMS_Toolbar_Draft_Lbl"), QStringLiteral("Save as Draft")},
        {QStringLiteral("SMS_Toolbar_Draft_Tip"), QStringLiteral("Save the message as a draft")},
        {QStringLiteral("SMS_Toolbar_Adressbook_Lbl"), QStringLiteral("Address Book")},
        {QStringLiteral("SMS_Toolbar_Adressbook_Tip"), QStringLiteral("Open the address book")},
        {QStringLiteral("kNoMessageDevice"), QStringLiteral("No device with an SMS port")},
        {QStringLiteral("kCouldNotScheduleCommand"), QStringLiteral("The device is busy; the command could not be scheduled.")},
        {QStringLiteral("kSMSKitFinishedWithConnectionError"), QStringLiteral("the device could not be reached")},
        {QStringLiteral("kSMSKitFinishedWithCommandError"), QStringLiteral("the device refused a command")},
        {QStringLiteral("kSMSKitFinishedWithUnexpectedDisconnect"), QStringLiteral("the device went away")},
        {QStringLiteral("kSMSKitFinishedWithGenericError"), QStringLiteral("an error occurred")},
        {QStringLiteral("kStartMessageFetch"), QStringLiteral("Reading messages...")},
        {QStringLiteral("kStartMessageFetchFailed"), QStringLiteral("Messages cannot be read now")},
        {QStringLiteral("kFetchedMessage"), QStringLiteral("New message from %1")},
        {QStringLiteral("kMessageFetchFinished"), QStringLiteral("Messages read")},
        {QStringLiteral("kMessageFetchFailed"), QStringLiteral("Reading messages failed")},
        {QStringLiteral("kStartMessageSend"), QStringLiteral("Sending message...")},
        {QStringLiteral("kSentPartXOfMessage"), QStringLiteral("Sent part %1 of %2")},
        {QStringLiteral("kMessageSendFinished"), QStringLiteral("Message sent")},
        {QStringLiteral("kMessageSendFailed"), QStringLiteral("Sending failed")},
        {QStringLiteral("kStartMessageDelete"), QStringLiteral("Deleting messages on the device...")},
        {QStringLiteral("kStartMessageDeleteFailed"), QStringLiteral("Messages cannot be deleted now")},
        {QStringLiteral("kDeletedMessageXOfX"), QStringLiteral("Deleted message %1 of %2")},
        {QStringLiteral("kMessageDeleteFinished"), QStringLiteral("Messages deleted on the device")},
        {QStringLiteral("kMessageDeleteFailed"), QStringLiteral("Deleting failed")},
    };
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : *it;
}
