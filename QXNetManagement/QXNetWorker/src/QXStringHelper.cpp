/*
 * Shortens text for display, either by dropping its first word or by cutting it to fit a rectangle
 * with dots at the end.
 */
#include "QXNetWorker/QXStringHelper.h"

#include <QFontMetricsF>
#include <QStringList>

namespace qxnetworker {

// "one two" gives "two", a single word stays whole, and " one" loses just its empty first piece.
QString QXStringHelper::cutFirstWordFromString(const QString& text)
{
    QStringList pieces = text.split(u' ');
    if (pieces.size() >= 2)
        pieces.removeFirst();
    return pieces.join(u' ');
}

QString QXStringHelper::cutString(const QString& text, const QRectF& rect, const QFont& font)
{
    // Nothing to measure: the font need not be loaded.
    if (text.isEmpty())
        return text;
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString& s) {
        const QSizeF size = metrics.size(Qt::TextSingleLine, s);
        return size.width() > 0 && rect.contains(QRectF(rect.topLeft(), size));
    };
    if (fits(text))
        return text;
    const qreal textWidth = metrics.size(Qt::TextSingleLine, text).width();
    if (textWidth <= 0 || rect.width() <= 0)
        return text;
    const QString dots = QStringLiteral("...");
    const qsizetype length = text.size();
    // First guess by proportion: 20 characters 100 wide in a 50 wide rectangle start at 10. The
    // loop then grows while the cut text and dots fit, or shrinks to the first length that does.
    qsizetype n = static_cast<qsizetype>(rect.width() / textWidth * static_cast<qreal>(length));
    qsizetype h = 0;  // 0: no fitting length yet
    bool growing = true;
    for (;;) {
        // When no cut length is left to try, the text is returned unshortened.
        if (n < 1 || n >= length)
            return text;
        if (fits(text.left(n) + dots)) {
            if (!growing) {
                if (h == 0)
                    h = n;
                break;
            }
            h = n;
            ++n;
        } else {
            if (h > 0)
                break;
            --n;
            growing = false;
        }
    }
    return text.left(h).trimmed() + dots;
}

}  // namespace qxnetworker
