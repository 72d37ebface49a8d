// The core library: memory and text helpers, process lookup, the key-path store and the
// SQLite wrapper.
#pragma once

#include "QXRegistrationCore/QXMemory.h"
#include "QXRegistrationCore/QXProcesses.h"
#include "QXRegistrationCore/QXRegistry.h"
#include "QXRegistrationCore/tessaro_db.h"
