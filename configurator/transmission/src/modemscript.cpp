#include "cvl/modemscript.h"

#include "cvl/textutil.h"

namespace cvl {

namespace {
// The escapes of the session record's constants (SQM, SBS); fixed texts, whether or not the
// constants have been assigned yet.
const QString kQuoteEscape = QStringLiteral("\\34");
const QString kBackslashEscape = QStringLiteral("\\92");
}  // namespace

QString DialupNetwork::F_SCP_ForCVL(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\\')
            out += kBackslashEscape;
        else if (c == u'\r' || c == u'\n')
            continue;
        else
            out += c;
    }
    return out;
}

QString DialupNetwork::F_SPK(const QString& piece)
{
    using namespace text;
    if (piece.contains(QStringLiteral("\"\""))) {
        QString out = piece;
        out.remove(u'"');
        return out;
    }
    const int quote = inStr(piece, kQuoteEscape);
    if (quote > 0) {
        if (mid(piece, quote + kQuoteEscape.size(), kQuoteEscape.size()) == kQuoteEscape)
            return {};
        if (piece.contains(QStringLiteral(",,")))
            return QStringLiteral(",");
        return piece;
    }
    return piece == QStringLiteral(",") ? QString() : piece;
}

}  // namespace cvl
