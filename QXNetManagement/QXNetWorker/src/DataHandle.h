#pragma once

#include "QXNetWorker/QXNetWorker.h"

#include <QByteArray>

struct QXNetDataOpaque {
    QByteArray bytes;
};

namespace qxnetworker {

inline QXNetDataRef makeDataHandle(const QByteArray& bytes)
{
    return new QXNetDataOpaque{bytes};
}

// Owned copy for the caller, freed with qxFree (free()).
char* mallocString(const QByteArray& bytes);

// Runs a command, keeping the last error: 0, the daemon's status, or 12.
int runCommand(QXNetAbstractCommandClient* command);
void setLastError(const QByteArray& text);

}  // namespace qxnetworker
