// The appcast: an RSS feed whose items offer a package each, as
//   <item><title>...</title><enclosure url="..." length="..." version="1.2.0"
//         sha256="<hex>" edSignature="<base64 detached Ed25519 signature>"/></item>
// (the attributes may carry a namespace prefix).
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

struct QXAppcastItem {
    QString title;
    QString version;
    QUrl url;
    qint64 length = -1;
    QByteArray sha256;      // 32 bytes
    QByteArray signature;   // 64 bytes
};

// The complete items of the feed (incomplete ones are skipped); none for a malformed feed.
std::optional<std::vector<QXAppcastItem>> parseAppcast(const QByteArray& xml, QString* error = nullptr);
// The item with the highest version above `currentVersion`, if any.
std::optional<QXAppcastItem> newestItemAbove(const std::vector<QXAppcastItem>& items, const QString& currentVersion);
