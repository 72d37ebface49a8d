/* The plain function interface of the client library: requests to the connection daemon through
 * command handles, the process-wide last error, parameter titles, connection-status and
 * reachability listeners, and the statistics readers (QXNetStatistics.h).
 *
 * Strings are UTF-8. Strings and buffers handed out as "owned" come from malloc and are freed
 * with the core library's qxFree (which is free()). Functions marked "throws" let a
 * qxnetworker::QXNetCommandError pass to the (C++) caller.
 */
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
#include <QString>
extern "C" {
#endif

typedef struct QXNetCommandOpaque* QXNetCommandRef;  /* a command handle */
typedef struct QXNetDataOpaque* QXNetDataRef;        /* owned bytes (reply data, statistics rows) */
typedef void* QXNetListenerRef;                      /* an installed listener */

/* A listener record, owned by the caller and kept alive while its listener is installed. The
 * library writes status (the connection status, or the reachability flags) and pppStatus, then
 * calls callback with the record, on the event loop of the thread that installed it. */
typedef struct QXNetBaseListener QXNetBaseListener;
struct QXNetBaseListener {
    int32_t status;
    int32_t pppStatus;
    void (*callback)(QXNetBaseListener* record);
    uintptr_t reserved; /* set to 0 by the caller */
    void* context;      /* the caller's */
};

/* Value types of getParamType and getReturnValueType. */
enum { QXNetParamTypeNone = 0, QXNetParamTypeString = 1, QXNetParamTypeNumber = 2 };

/* Reachability flags. */
enum {
    QXReachabilityTransientConnection = 1 << 0,
    QXReachabilityReachable = 1 << 1,
    QXReachabilityConnectionRequired = 1 << 2,
    QXReachabilityIsLocalAddress = 1 << 16,
    QXReachabilityIsDirect = 1 << 17
};

/* ---- command handles ---- */
QXNETWORKER_EXPORT QXNetCommandRef getConnectCommand(void);       /* start connection (1) */
QXNETWORKER_EXPORT QXNetCommandRef getDisconnectCommand(void);    /* stop connection (2) */
QXNETWORKER_EXPORT QXNetCommandRef getIsConnectedCommand(void);   /* is-connected (7) */
QXNETWORKER_EXPORT QXNetCommandRef makeSetPropertyCommand(void);  /* set property (8) */
QXNETWORKER_EXPORT QXNetCommandRef makeGetPropertyCommand(uint32_t propertyId); /* get property (9) */
QXNETWORKER_EXPORT QXNetCommandRef getSessionStatisticsCommand(void); /* statistics (6) */
QXNETWORKER_EXPORT void releaseCommand(QXNetCommandRef command);  /* null is ignored */

/* ---- parameters and property bits ---- */
QXNETWORKER_EXPORT void addNumberParam(QXNetCommandRef command, uint32_t id, uint32_t value);
/* A text holding n of the characters ",:;" travels as a string array of n + 1 items; without
 * them as a plain string. */
QXNETWORKER_EXPORT void addStringParam(QXNetCommandRef command, uint32_t id, const char* text);
/* flag != 0: bit is or-ed in; flag 0: bit is toggled. Returns the handle. */
QXNETWORKER_EXPORT QXNetCommandRef setProperty(QXNetCommandRef command, uint32_t bit, int flag);

/* ---- execution ---- */
/* Runs the request: 0, the daemon's status, or 12 when the transport or the protocol failed.
 * Sets the last error (cleared on 0). */
QXNETWORKER_EXPORT int execCommand(QXNetCommandRef command);
QXNETWORKER_EXPORT int setProperties(QXNetCommandRef command);
/* The last error text or null; owned by the library, valid until the next command. */
QXNETWORKER_EXPORT const char* getLastError(void);

/* ---- results, valid until releaseCommand ---- */
QXNETWORKER_EXPORT uint32_t getExtRetcode(QXNetCommandRef command);
QXNETWORKER_EXPORT char* getReturnString(QXNetCommandRef command);       /* owned, or null */
QXNETWORKER_EXPORT uint32_t getReturnNumber(QXNetCommandRef command);
QXNETWORKER_EXPORT QXNetDataRef getReturnData(QXNetCommandRef command);  /* owned, or null */
QXNETWORKER_EXPORT int getReturnValueType(QXNetCommandRef command);

/* ---- owned data ---- */
QXNETWORKER_EXPORT size_t qxDataLength(QXNetDataRef data);
QXNETWORKER_EXPORT const uint8_t* qxDataBytes(QXNetDataRef data);
QXNETWORKER_EXPORT void releaseDataHandler(QXNetDataRef data);           /* null is ignored */

/* ---- parameter titles (ids 0 to 12) ---- */
QXNETWORKER_EXPORT int getParamsCount(void); /* 12 */
/* Owned UTF-16 title (room for length + 1 units), length in characters; null without title. */
QXNETWORKER_EXPORT uint16_t* getParamTitleUnicode(uint32_t id, size_t* length);
QXNETWORKER_EXPORT char* getParamTitle(uint32_t id);                     /* owned, or null */
QXNETWORKER_EXPORT int getParamType(uint32_t id);

/* ---- listeners ---- */
/* Follows the status of the connection with this service id (system bus signal
 * org.corvilo.NetworkConnection.StatusChanged). Null when the bus cannot be reached. */
QXNETWORKER_EXPORT QXNetListenerRef addConnectionStatusListener(const char* serviceId, QXNetBaseListener* listener);
QXNETWORKER_EXPORT void removeConnectionStatusListener(QXNetListenerRef handle);
/* Follows the reachability of a host (null: the default host, a setting). */
QXNETWORKER_EXPORT QXNetListenerRef addReachabilityListener(QXNetBaseListener* listener, const char* host);
QXNETWORKER_EXPORT void removeReachabilityListener(QXNetListenerRef handle);
QXNETWORKER_EXPORT uint32_t getReachabilityState(const char* host);

/* ---- crash reporter and direct start ---- */
/* Registers a process with the daemon; returns the daemon's status. Throws. */
QXNETWORKER_EXPORT int registerNetMgrClient(pid_t pid);
/* Sends a start request with parameters 1, 2, 3, 4, 6 and 7 without waiting. Returns 0. Throws. */
QXNETWORKER_EXPORT int qxStartConnection(const char* provider, const char* device, const char* authName,
                                         const char* password, uint32_t unused5, uint32_t unused6, uint32_t speed,
                                         const char* dialNumber);
QXNETWORKER_EXPORT int qxStopConnection(void);

#ifdef __cplusplus
}

namespace qxnetworker {
class QXNetAbstractCommandClient;
/* The command object behind a handle. */
QXNETWORKER_EXPORT QXNetAbstractCommandClient* commandOf(QXNetCommandRef command);
/* The localized title of a parameter id, empty without title. */
QXNETWORKER_EXPORT QString getParamTitleRef(uint32_t id);
/* The default host of the reachability functions: CORVILO_REACHABILITY_HOST, else the
 * "ReachabilityHost" entry of networker.ini in the user's configuration folder, else a built-in. */
QXNETWORKER_EXPORT QString defaultReachabilityHost();
}  // namespace qxnetworker
#endif
