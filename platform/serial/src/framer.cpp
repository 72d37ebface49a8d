/*
 * Cuts the bytes at each CR or LF and carries the unfinished tail in m_pending to the next call.
 * CRLF gives one line and an empty piece that is skipped, even across two calls.
 */
#include "corvilo/serial/framer.h"

namespace corvilo::serial {

QList<QByteArray> LineFramer::feed(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        m_pending.append(bytes.sliced(start, i - start));
        if (!m_pending.isEmpty())
            lines << m_pending;
        m_pending.clear();
        start = i + 1;
    }
    m_pending.append(bytes.sliced(start));
    if (m_pending.size() > kMaxLine)
        m_pending.clear();
    return lines;
}

}  // namespace corvilo::serial
