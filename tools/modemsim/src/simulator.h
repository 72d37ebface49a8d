// The simulator's I/O: one pseudo-terminal per scenario port, stable symlinks, the control
// socket, the transcript and the NMEA streams, all driven by one poll() loop.
#pragma once

#include "modem.h"
#include "scenario.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

namespace modemsim {

struct Options {
    QString linkDir;          // where relative link names are made (default: the working directory)
    QString controlPath;      // Unix socket for control commands (none when empty)
    QString transcriptPath;   // transcript file (none when empty)
};

class Simulator {
public:
    Simulator(Scenario scenario, Options options);
    ~Simulator();

    // Opens the ports, links and the control socket, and prints them to standard output.
    bool start(QString* error);
    // Runs until "quit" on the control socket or stop(); returns the exit status.
    int run();
    // Async-signal-safe.
    void stop();

    // One control command (without the line end); the reply line (without the line end).
    QByteArray control(const QByteArray& line);

private:
    struct Port;
    struct Client {
        int fd;
        QByteArray in;
        QByteArray out;
    };

    qint64 now() const;
    bool openPort(Port& p, QString* error);
    void closePort(Port& p);
    void portEvent(Port& p, qint64 t);
    void readInotify();
    void checkSpeed(Port& p);
    void collect(qint64 t);
    void flush(qint64 t);
    void flushWrites(Port& p);
    void nmeaTick(Port& p, qint64 t);
    void acceptClient();
    bool clientEvent(Client& c);
    void record(const QString& port, char dir, const QByteArray& bytes);
    // A command line an AT port received: restarts the NMEA logs that wait for it.
    void commandReceived(const QByteArray& line);
    Port* port(const QByteArray& name);

    Modem m_modem;
    Options m_options;
    std::vector<std::unique_ptr<Port>> m_ports;
    std::vector<Client> m_clients;
    int m_inotify = -1;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_quit{false};
    qint64 m_start = 0;
    int m_transcript = -1;
};

// Escapes bytes for the transcript: printable ASCII stays, the rest as \r \n \t \\ or \xHH.
QByteArray escape(const QByteArray& bytes);

}  // namespace modemsim
