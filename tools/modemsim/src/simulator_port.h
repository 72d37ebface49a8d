// One port of the simulator: its pseudo-terminal, link, AT channel or NMEA stream.
#pragma once

#include "simulator.h"

#include <QList>
#include <termios.h>

namespace modemsim {

struct Simulator::Port {
    PortSpec portSpec;
    int master = -1;
    int slave = -1;
    int watch = -1;
    int opens = 0;            // open file descriptions of clients; -1 when unknown
    QString path;
    QString linkPath;
    bool present = false;
    qint64 returnAt = -1;
    speed_t speed = B0;
    std::unique_ptr<AtChannel> at;
    struct Pending {
        qint64 due;
        Output out;
    };
    QList<Pending> queue;
    qint64 lastDue = 0;
    QByteArray writeBuf;
    // NMEA
    QList<QByteArray> sentences;
    int next = 0;
    qint64 nextAt = -1;

    bool clientOpen() const { return opens != 0; }
};

}  // namespace modemsim
