// The process's registry of claimed ports, shared by PortLock and Port.
#pragma once

#include "corvilo/serial/lock.h"

namespace corvilo::serial::detail {

// The registry key of a tty ("pts/7" -> "pts_7"); empty for a name that is not one.
QString lockKey(const QString& tty);
// A Port of the claim opens (taking a lent claim back first) or closes.
bool portOpening(const QString& tty, Holder* busy);
void portClosed(const QString& tty);

}  // namespace corvilo::serial::detail
