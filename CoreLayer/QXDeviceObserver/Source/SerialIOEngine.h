// The small AT-command channel of device detection: claims and opens a modem's serial port for
// its owner, writes command lines, reads the answers on the event loop of the thread that owns the
// engine (the main thread) and posts every complete answer line as the notification
// "SerialIOEngineData". A port that goes away is reported once (gone()).
// The same unit carries the file and console logger that the engine uses for its errors.
#pragma once

#include "corvilo/serial/framer.h"
#include "corvilo/serial/port.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The notification and its one user-information entry: the answer line, with a line that is
// exactly "OK" given as "ok" and exactly "ERROR" as "error".
inline constexpr char kSerialIOEngineDataNotification[] = "SerialIOEngineData";
inline constexpr char kSerialIOEngineResponseKey[] = "response";

class SerialIOEngine;

// The process's notification centre for serial engines: every engine posts here, on its own thread.
class SerialIOEngineNotificationCenter : public QObject {
    Q_OBJECT
public:
    static SerialIOEngineNotificationCenter& defaultCenter();

Q_SIGNALS:
    // name is kSerialIOEngineDataNotification; engine is the poster (listeners usually take all).
    void posted(const QString& name, SerialIOEngine* engine, const QVariantMap& userInfo);
};

struct SerialIOEnginePrivateData {
    corvilo::serial::PortOwner* m_owner = nullptr;
    corvilo::serial::PortClaim m_claim;                    // held while the port is open
    std::unique_ptr<corvilo::serial::Port> m_port;
    std::unique_ptr<corvilo::serial::PortReader> m_reader; // while started
    int m_lastError = 0;                                   // errno of the last failed write or open
    bool m_goneTold = false;                               // gone() sent for this open port
    corvilo::serial::LineFramer m_framer;                  // the unfinished last line
    QString m_fileName;                                    // the port path
};

class SerialIOEngine : public QObject {
    Q_OBJECT
public:
    // A new engine for a port name ("ttyUSB0") or path ("/dev/ttyUSB0") that claims the port for
    // `owner` ("device detection", "device commands") when it opens; the port is not opened yet.
    static std::unique_ptr<SerialIOEngine> engineForDeviceWithName(const QString& name,
                                                                   corvilo::serial::PortOwner& owner);
    ~SerialIOEngine() override;

    // Claims and opens the port (no controlling terminal, raw, CLOCAL, its speed kept). On failure
    // records the error (EBUSY: another holder) and logs "failed to open %s, cause %s".
    bool open(const QString& path);
    // Opens the port first when it is closed; true when it is open and the last write went through.
    bool isOK();
    // Writes "<command>\r"; returns isOK().
    bool attention(const QString& command);
    // Starts reading (after discarding what waits in the port); false when it reads already or
    // the port is not open.
    bool start();
    // Stops reading and closes the port, giving up the claim; false when it was not reading.
    bool stop();
    bool finished() const;
    // Closes the port; the engine is not used afterwards.
    void finit();

    // The line splitter (main thread): posts every complete line of the chunk and holds an
    // unfinished last line for the next chunk.
    void parseBuffer(const QString& chunk);

    QString fileName() const;
    int lastError() const;

Q_SIGNALS:
    // This engine's own "SerialIOEngineData" notifications (also posted to the default centre).
    void notification(const QString& name, const QVariantMap& userInfo);
    // The port has gone (hang-up or unplug); once per open port.
    void gone();

private:
    SerialIOEngine(QString fileName, corvilo::serial::PortOwner& owner);
    void readAvailable();
    void portGone(int error);
    void closePort();
    void post(const QString& line);

    std::unique_ptr<SerialIOEnginePrivateData> d;
};

extern "C" {
// Takes the program name from argv[0] and opens the log file (once per process).
void LogInit(int argc, char** argv);
// Formats the message (at most 4096 bytes) and writes "<time>:<level>:<file>.<line>: <message>" to
// standard error and to the log file.
void logoutput(const char* level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
}

// The log file in use (empty before it was set up or when it could not be created).
QString serialLogFileName();
