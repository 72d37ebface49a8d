/*
 * Cleans modem reply text: the base filter returns it unchanged, while the Halvik one cuts at most
 * one match of each of two patterns.
 */
#include "cvl/replyfilter.h"

#include <QRegularExpression>

namespace cvl {
namespace {

// The text without the first match of the pattern (letter case ignored).
QString withoutFirst(const QString& text, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return text;
    return text.left(m.capturedStart(0)) + text.mid(m.capturedEnd(0));
}

}  // namespace

QString ReceiveStrFilter::filterGarbage(const QString& text)
{
    return text;
}

QString ReceiveStrFilterHalvik::filterGarbage(const QString& text)
{
    // One digit after the comma is matched, so "*EMWI: 1,12" leaves "2" behind.
    static const QRegularExpression messageWaiting(QStringLiteral("\\*EMWI: [0-9],[0-9]"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pacsp(QStringLiteral("\\+PACSP[0-9]"), QRegularExpression::CaseInsensitiveOption);
    // The second search runs on the text already shortened by the first.
    return withoutFirst(withoutFirst(text, messageWaiting), pacsp);
}

}  // namespace cvl
