/*
 * Turns appcast bytes into package items and picks the one to offer. parseAppcast walks the XML as
 * a stream, building one item at a time and keeping it only when its enclosure passed the field
 * checks. newestItemAbove then compares the versions of those items with the current one. Neither
 * keeps state between calls.
 */
#include "QXUpdateFramework/QXAppcast.h"

#include <QVersionNumber>
#include <QXmlStreamReader>

std::optional<std::vector<QXAppcastItem>> parseAppcast(const QByteArray& xml, QString* error)
{
    std::vector<QXAppcastItem> items;
    QXmlStreamReader reader(xml);
    std::optional<QXAppcastItem> item;
    bool complete = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("item")) {
                item = QXAppcastItem{};
                complete = false;
            } else if (item && name == QLatin1String("title")) {
                item->title = reader.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (item && name == QLatin1String("enclosure")) {
                QXAppcastItem& i = *item;
                for (const QXmlStreamAttribute& a : reader.attributes()) {
                    // The local name without its prefix, so a prefixed attribute is read like a
                    // plain one.
                    const auto key = a.name();
                    if (key == QLatin1String("url"))
                        i.url = QUrl(a.value().toString(), QUrl::StrictMode);
                    else if (key == QLatin1String("length"))
                        i.length = a.value().toLongLong();
                    else if (key == QLatin1String("version"))
                        i.version = a.value().toString();
                    else if (key == QLatin1String("sha256"))
                        i.sha256 = QByteArray::fromHex(a.value().toLatin1());
                    else if (key == QLatin1String("edSignature"))
                        i.signature = QByteArray::fromBase64(a.value().toLatin1());
                }
                // Text that is not a number gives length 0 and fails here; sha256 needs 64 hex
                // digits to make its 32 bytes.
                complete = i.url.isValid() && !i.url.isRelative() && i.length > 0 && !i.version.isEmpty()
                           && i.sha256.size() == 32 && i.signature.size() == 64;
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            if (item && complete)
                items.push_back(*item);
            item.reset();
        }
    }
    // The loop also ends at an error, so a feed cut off after two whole items gives none, not two.
    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        return std::nullopt;
    }
    return items;
}

std::optional<QXAppcastItem> newestItemAbove(const std::vector<QXAppcastItem>& items, const QString& currentVersion)
{
    const QVersionNumber current = QVersionNumber::fromString(currentVersion);
    std::optional<QXAppcastItem> best;
    for (const QXAppcastItem& i : items) {
        // Segments compare as numbers, so 1.10.0 is above 1.9.0. A suffix is ignored: 1.2.0-beta
        // counts as 1.2.0. Text without a leading number is null and skipped.
        const QVersionNumber v = QVersionNumber::fromString(i.version);
        if (v.isNull() || v <= current)
            continue;
        // Strictly above, so the first of two equal versions stays.
        if (!best || v > QVersionNumber::fromString(best->version))
            best = i;
    }
    return best;
}
