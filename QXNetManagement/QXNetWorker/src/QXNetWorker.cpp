/*
 * Gives C callers handles to commands for the network daemon and to listeners for connection
 * status and reachability. A caller makes a command, adds parameters and property bits, runs it
 * with execCommand, reads the results from the same handle and then releases it. runCommand turns
 * a nonzero status or a caught exception into a return code plus a text in one process-wide error
 * slot guarded by a mutex. Result strings and data are handed out as separate allocations that the
 * caller must release, and a listener lives until its remove function deletes it.
 */
#include "QXNetWorker/QXNetWorker.h"

#include "ConnectionStatusListener.h"
#include "CrashWatchStart.h"
#include "DataHandle.h"
#include "QXNetWorker/QXNetCommandClient.h"
#include "QXNetWorker/QXReachability.h"
#include "ReachabilityListener.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace qxnetmgr_command;

namespace qxnetworker {

namespace {

// Guards the flag and the text together, so that one is not changed without the other.
std::mutex g_errorMutex;
std::string g_lastError;
// Kept apart from the text so that an error with an empty text still differs from no error.
bool g_hasLastError = false;

void clearLastError()
{
    std::lock_guard lock(g_errorMutex);
    g_hasLastError = false;
    g_lastError.clear();
}

// Takes the abstract base pointer, so a derived command is converted to its base before the cast.
// commandOf casts back to that same base type, and the two must stay in step.
QXNetCommandRef handleOf(QXNetAbstractCommandClient* command)
{
    return reinterpret_cast<QXNetCommandRef>(command);
}

const char kDefaultReachabilityHost[] = "www.corvilo.com";

}  // namespace

void setLastError(const QByteArray& text)
{
    std::lock_guard lock(g_errorMutex);
    g_hasLastError = true;
    g_lastError.assign(text.constData(), static_cast<std::size_t>(text.size()));
}

// Copies into malloc memory so that a C caller can release the result with free(). The extra byte
// holds the terminator, so empty input still gives a valid one-byte string. Returns null when
// memory runs out.
char* mallocString(const QByteArray& bytes)
{
    auto* out = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes.size()) + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    out[bytes.size()] = '\0';
    return out;
}

// Common path for execCommand and setProperties. Status 0 clears the last error and another status
// stores its text. The two caught exception types end as QXNetStatusCommandFailed with the
// exception's text, so they do not cross the C boundary.
int runCommand(QXNetAbstractCommandClient* command)
{
    if (!command) {
        setLastError("Invalid command handle");
        return QXNetStatusCommandFailed;
    }
    try {
        const int status = command->exec();
        if (status == 0)
            clearLastError();
        else
            setLastError(statusText(static_cast<std::uint32_t>(status)));
        return status;
    } catch (const QXNetCommandError& e) {
        setLastError(e.what());
    } catch (const corvilo::QXException& e) {
        setLastError(QByteArray::fromStdString(e.text()));
    }
    return QXNetStatusCommandFailed;
}

QXNetAbstractCommandClient* commandOf(QXNetCommandRef command)
{
    return reinterpret_cast<QXNetAbstractCommandClient*>(command);
}

QString getParamTitleRef(uint32_t id)
{
    const char* title = paramTitle(id);
    return title ? QCoreApplication::translate("QXNetWorker", title) : QString();
}

// Looks in the environment variable first, then in networker.ini, then falls back to the built-in
// name. The lookup is repeated on each call, so a changed setting takes effect without a restart.
// A key that is present but empty gives an empty host, which makeReachabilityTarget refuses.
QString defaultReachabilityHost()
{
    const QByteArray env = qgetenv("CORVILO_REACHABILITY_HOST");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    const QSettings settings(corvilo::paths::userConfigDir() + QStringLiteral("/networker.ini"), QSettings::IniFormat);
    return settings.value(QStringLiteral("ReachabilityHost"), QString::fromLatin1(kDefaultReachabilityHost)).toString();
}

}  // namespace qxnetworker

using namespace qxnetworker;

extern "C" {

// The caller owns the new command and must hand it to releaseCommand; the same holds for the other
// functions here that make a command.
QXNetCommandRef getConnectCommand(void)
{
    return handleOf(new QXNetStartConnCommandClient);
}

QXNetCommandRef getDisconnectCommand(void)
{
    return handleOf(new QXNetStopConnCommandClient);
}

QXNetCommandRef getIsConnectedCommand(void)
{
    return handleOf(new QXNetGeneralCommandClient(QXNetMsgCheckConnection));
}

QXNetCommandRef makeSetPropertyCommand(void)
{
    return handleOf(new QXNetGeneralCommandClient(QXNetMsgSetProperties));
}

QXNetCommandRef makeGetPropertyCommand(uint32_t propertyId)
{
    return handleOf(new QXNetGeneralCommandClient(QXNetMsgGetProperty, propertyId));
}

QXNetCommandRef getSessionStatisticsCommand(void)
{
    return handleOf(new QXNetReadStatisticsCommandClient);
}

// Null is accepted, since deleting a null pointer does nothing. Data already fetched through
// getReturnString is a separate copy and outlives the command.
void releaseCommand(QXNetCommandRef command)
{
    delete commandOf(command);
}

void addNumberParam(QXNetCommandRef command, uint32_t id, uint32_t value)
{
    if (auto* c = commandOf(command))
        c->addNumberParam(id, value);
}

// Chooses between a plain string and a string array by counting separators. "a,b;c" has two, so it
// goes out as an array of 3, while "ttyUSB0" has none and goes out as a string. A null handle or
// text adds nothing.
void addStringParam(QXNetCommandRef command, uint32_t id, const char* text)
{
    auto* c = commandOf(command);
    if (!c || !text)
        return;
    const QString value = QString::fromUtf8(text);
    std::uint32_t separators = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == ',' || *p == ':' || *p == ';')
            ++separators;
    }
    if (separators == 0)
        c->addStringParam(id, value);
    else
        c->addStringArrayParam(id, value, separators + 1);
}

QXNetCommandRef setProperty(QXNetCommandRef command, uint32_t bit, int flag)
{
    if (auto* c = commandOf(command))
        c->setCommandProps(flag ? (c->getCommandProps() | bit) : (c->getCommandProps() ^ bit));
    return command;
}

int execCommand(QXNetCommandRef command)
{
    return runCommand(commandOf(command));
}

int setProperties(QXNetCommandRef command)
{
    return runCommand(commandOf(command));
}

// Null means that no error is recorded. The text stays owned by this module and must not be freed;
// copy it before running another command, which may replace it.
const char* getLastError(void)
{
    std::lock_guard lock(g_errorMutex);
    return g_hasLastError ? g_lastError.c_str() : nullptr;
}

uint32_t getExtRetcode(QXNetCommandRef command)
{
    const auto* c = commandOf(command);
    return c ? c->getExtCode() : 0;
}

// Null when the handle is null, the command holds no string, or memory runs out. Otherwise the
// caller frees the copy with free().
char* getReturnString(QXNetCommandRef command)
{
    const auto* c = commandOf(command);
    if (!c)
        return nullptr;
    const auto text = c->getReturnString();
    return text ? mallocString(*text) : nullptr;
}

uint32_t getReturnNumber(QXNetCommandRef command)
{
    const auto* c = commandOf(command);
    return c ? c->getReturnNumber() : 0;
}

// The handle is released with releaseDataHandler, independently of the command it came from.
QXNetDataRef getReturnData(QXNetCommandRef command)
{
    const auto* c = commandOf(command);
    if (!c)
        return nullptr;
    const auto data = c->getReturnData();
    return data ? makeDataHandle(*data) : nullptr;
}

int getReturnValueType(QXNetCommandRef command)
{
    const auto* c = commandOf(command);
    if (!c)
        return QXNetParamTypeNone;
    // The type is held in 64 bits, so it can be negative or exceed a parameter id. Such values are
    // turned away before the cast, which would otherwise wrap -1 to 0xFFFFFFFF.
    const std::int64_t id = c->getReturnType();
    return id < 0 || id > 0xFFFFFFFFll ? QXNetParamTypeNone : getParamType(static_cast<uint32_t>(id));
}

size_t qxDataLength(QXNetDataRef data)
{
    return data ? static_cast<size_t>(data->bytes.size()) : 0;
}

// Points into the handle's own buffer, so it is valid until releaseDataHandler and must not be
// freed.
const uint8_t* qxDataBytes(QXNetDataRef data)
{
    return data ? reinterpret_cast<const uint8_t*>(data->bytes.constData()) : nullptr;
}

void releaseDataHandler(QXNetDataRef data)
{
    delete data;
}

int getParamsCount(void)
{
    return 12;
}

// The length counts UTF-16 units without the terminator, and is left untouched when null is
// returned. The caller frees the result with free().
uint16_t* getParamTitleUnicode(uint32_t id, size_t* length)
{
    const QString title = getParamTitleRef(id);
    if (title.isEmpty())
        return nullptr;
    const auto n = static_cast<size_t>(title.size());
    // calloc zeroes the extra unit, which serves as the terminator because the copy below covers
    // just n units.
    auto* out = static_cast<uint16_t*>(std::calloc(n + 1, sizeof(uint16_t)));
    if (!out)
        return nullptr;
    std::memcpy(out, title.utf16(), n * sizeof(uint16_t));
    if (length)
        *length = n;
    return out;
}

char* getParamTitle(uint32_t id)
{
    const QString title = getParamTitleRef(id);
    return title.isEmpty() ? nullptr : mallocString(title.toUtf8());
}

int getParamType(uint32_t id)
{
    switch (id) {
    case QXNetParamBaudrate:
    case QXNetParamTimeLimit:
    case QXNetParamBytesLimit:
    case QXNetParamIdleTime:
        return QXNetParamTypeNumber;
    default:
        // The ids up to QXNetParamIdleTime that are not listed above count as strings. A new
        // numeric id in that range needs its own case, and a new id beyond it needs this bound
        // moved.
        return id <= QXNetParamIdleTime ? QXNetParamTypeString : QXNetParamTypeNone;
    }
}

QXNetListenerRef addConnectionStatusListener(const char* serviceId, QXNetBaseListener* listener)
{
    if (!serviceId || !listener)
        return nullptr;
    auto* l = new ConnectionStatusListener(QString::fromLatin1(serviceId), listener);
    // A listener that could not set itself up is deleted here, so the caller gets either a working
    // handle or null.
    if (!l->isValid()) {
        delete l;
        return nullptr;
    }
    return l;
}

// The cast is unchecked: pass just handles from addConnectionStatusListener, as a reachability
// handle would be deleted as the wrong type.
void removeConnectionStatusListener(QXNetListenerRef handle)
{
    delete static_cast<ConnectionStatusListener*>(handle);
}

// A null host selects the default host. The listener keeps the record pointer without taking
// ownership, so the record must outlive it, up to removeReachabilityListener.
QXNetListenerRef addReachabilityListener(QXNetBaseListener* listener, const char* host)
{
    if (!listener)
        return nullptr;
    const auto target = makeReachabilityTarget(host ? QString::fromUtf8(host) : QString());
    if (!target)
        return nullptr;
    auto* l = new ReachabilityListener(*target, listener, reachabilityWatchesKernel());
    if (!l->isValid()) {
        delete l;
        return nullptr;
    }
    return l;
}

void removeReachabilityListener(QXNetListenerRef handle)
{
    delete static_cast<ReachabilityListener*>(handle);
}

// Works on the calling thread, so a host name blocks until its lookup ends. The result 0 stands
// both for no route and for a host that gives no target.
uint32_t getReachabilityState(const char* host)
{
    const auto target = makeReachabilityTarget(host ? QString::fromUtf8(host) : QString());
    return target ? reachabilityFlags(*target) : 0;
}

// Calls exec directly instead of through runCommand, so a QXNetCommandError reaches the caller and
// the last error is left as it was.
int registerNetMgrClient(pid_t pid)
{
    // The crash watch runs as this user, beside the process; the daemon only keeps the record.
    const QByteArray watcher = QFile::encodeName(corvilo::paths::libexecDir() + QStringLiteral("/qxcrashwatch"));
    const QByteArray tool = QFile::encodeName(corvilo::paths::crashDumpTool());
    const QByteArray proc = QFile::encodeName(corvilo::paths::system(QStringLiteral("/proc")));
    // A failed start of the watch is just logged; the registration with the daemon goes ahead
    // regardless.
    if (qxnetworker::startCrashWatch(watcher.constData(), pid, tool.constData(), proc.constData()) < 0)
        qWarning("The crash watch of process %d is not started: %s", static_cast<int>(pid), std::strerror(errno));
    QXNetGeneralCommandClient command(QXNetMsgRegisterClient, static_cast<std::uint32_t>(pid));
    return command.exec();
}

int qxStartConnection(const char* provider, const char* device, const char* authName, const char* password,
                      uint32_t, uint32_t, uint32_t speed, const char* dialNumber)
{
    QXNetStartConnCommandClient command;
    // Turns a null argument into an empty string, so the parameter is still added. addStringParam
    // above drops a null instead.
    const auto text = [](const char* s) { return QString::fromUtf8(s ? s : ""); };
    command.addStringParam(QXNetParamProviderName, text(provider));
    command.addStringParam(QXNetParamDeviceName, text(device));
    command.addStringParam(QXNetParamAuthName, text(authName));
    command.addStringParam(QXNetParamAuthPassword, text(password));
    command.addNumberParam(QXNetParamBaudrate, speed);
    command.addStringParam(QXNetParamDialNumber, text(dialNumber));
    // With neither property bit set, exec sends the request and waits for no reply or status
    // event.
    command.setCommandProps(0);
    command.exec();
    return 0;
}

int qxStopConnection(void)
{
    return 0;
}

}  // extern "C"
