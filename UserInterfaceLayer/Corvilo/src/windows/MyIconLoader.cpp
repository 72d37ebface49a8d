/*
 * Turns a toolbar or folder identifier into an image in two steps: a fixed table gives the file
 * name, then the share directory and the caller's module name complete the path. An identifier
 * without a file ends the lookup early with a null image, so callers have to expect one.
 */
#include "MyIconLoader.h"

#include "QXControls/QXDrawing.h"
#include "corvilo/paths.h"

#include <QDebug>
#include <QHash>

namespace cvl {

QString MyIconLoader::fileForIdentifier(const QString& identifier)
{
    // Built on the first call and shared by later ones. Keys match exactly, including case, and
    // several identifiers may share a file: SMS_Toolbar_Send, SMS_Toolbar_Forward and SMS_Sent all
    // give SMS_Forward.tiff.
    static const QHash<QString, QString> files = {
        {QStringLiteral("kMain_ToolbarIdentifier_SMS"), QStringLiteral("SMS_Open.tiff")},
        {QStringLiteral("kMain_ToolbarIdentifier_Web"), QStringLiteral("Web_Open.tiff")},
        {QStringLiteral("kMain_ToolbarIdentifier_Settings"), QStringLiteral("Settings_Open.tiff")},
        {QStringLiteral("kMain_ToolbarIdentifier_GPS"), QStringLiteral("GPS_Open.tiff")},
        {QStringLiteral("kMain_ToolbarIdentifier_Help"), QStringLiteral("Help_Open.tiff")},
        {QStringLiteral("kMain_ToolbarIdentifier_OEMLogo"), QStringLiteral("OEM_Open.tiff")},
        {QStringLiteral("SMS_Toolbar_Get"), QStringLiteral("SMS_Get.tiff")},
        {QStringLiteral("SMS_Toolbar_New"), QStringLiteral("SMS_New.tiff")},
        {QStringLiteral("SMS_Toolbar_ReplyTo"), QStringLiteral("SMS_Reply.tiff")},
        {QStringLiteral("SMS_Toolbar_Forward"), QStringLiteral("SMS_Forward.tiff")},
        {QStringLiteral("SMS_Toolbar_Send"), QStringLiteral("SMS_Forward.tiff")},
        {QStringLiteral("SMS_Toolbar_Adressbook"), QStringLiteral("SMS_AddressBook.tiff")},
        {QStringLiteral("SMS_Toolbar_Draft"), QStringLiteral("SMS_Draft.tiff")},
        {QStringLiteral("SMS_Inbox"), QStringLiteral("SMS_Inbox.tiff")},
        {QStringLiteral("SMS_Outbox"), QStringLiteral("SMS_Outbox.tiff")},
        {QStringLiteral("SMS_Sent"), QStringLiteral("SMS_Forward.tiff")},
        {QStringLiteral("SMS_Drafts"), QStringLiteral("SMS_Draft.tiff")},
        {QStringLiteral("SMS_Trash"), QStringLiteral("SMS_Trash.tiff")},
        {QStringLiteral("SMS_Delete"), QStringLiteral("SMS_Delete.tiff")},
        {QStringLiteral("SMS_Folder"), QStringLiteral("SMS_Folder.tiff")},
    };
    // The search field is a known item without a picture; leaving here keeps it out of the warning
    // below.
    if (identifier == QLatin1String("SMS_Toolbar_SearchField"))
        return {};
    const auto it = files.constFind(identifier);
    if (it == files.constEnd()) {
        qWarning().noquote() << QStringLiteral("cannot understand %1").arg(identifier);
        return {};
    }
    return *it;
}

QImage MyIconLoader::imageForIdentifer(const QString& identifier, const QString& module)
{
    const QString file = fileForIdentifier(identifier);
    if (file.isEmpty())
        return {};
    // For example, SMS_Inbox with module SMS gives <share>/SMS/SMS_Inbox.tiff.
    return qxcontrols::imageFromFile(corvilo::paths::shareDir() + QLatin1Char('/') + module + QLatin1Char('/') + file);
}

}  // namespace cvl
