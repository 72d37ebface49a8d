// The small AT-command channel of device detection: opens a modem's serial port, writes command
// lines, reads the answers on a reader thread of its own and posts every complete answer line, on
// the thread that owns the engine (the main thread), as the notification "SerialIOEngineData".
// The same unit carries the file and console logger that the engine uses for its errors.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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
    int m_fd = -1;                                 // the port; -1 while closed
    int m_lastError = 0;                           // errno of the last failed write or open
    std::atomic<bool> m_workerThreadRunning{false};
    std::thread m_readerThread;
    std::atomic<bool> m_terminateRequested{false};
    QString m_lastLinesHead;                       // unfinished last line (main thread only)
    QString m_fileName;                            // the port path
    std::recursive_mutex m_lock;                   // one write or one read at a time
};

class SerialIOEngine : public QObject {
    Q_OBJECT
public:
    // A new engine for a port name ("ttyUSB0") or path ("/dev/ttyUSB0"); the port is not opened yet.
    static std::unique_ptr<SerialIOEngine> engineForDeviceWithName(const QString& name);
    ~SerialIOEngine() override;

    // Opens the port (no controlling terminal, raw, CLOCAL, its speed kept). On failure records the
    // error and logs "failed to open %s, cause %s".
    bool open(const QString& path);
    // Opens the port first when it is closed; true when it is open and the last write went through.
    bool isOK();
    // Writes "<command>\r"; returns isOK().
    bool attention(const QString& command);
    // Starts the reader thread (after discarding what waits in the port); false when one runs or
    // the port is not open.
    bool start();
    // Ends the reader thread, which closes the port; false when none runs.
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

private:
    explicit SerialIOEngine(QString fileName);
    void workerLoop();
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
