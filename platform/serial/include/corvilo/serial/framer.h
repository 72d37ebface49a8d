// Splits the bytes of a serial line into lines: CR or LF ends one, empty lines are dropped, an
// unfinished tail waits for the next bytes. A megabyte without a line end is not a modem talking:
// it is dropped.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace corvilo::serial {

class LineFramer {
public:
    static constexpr qsizetype kMaxLine = 1 << 20;

    // The lines that these bytes complete, in order, without their line ends.
    QList<QByteArray> feed(QByteArrayView bytes);
    // The unfinished tail.
    const QByteArray& pending() const { return m_pending; }
    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
};

}  // namespace corvilo::serial
