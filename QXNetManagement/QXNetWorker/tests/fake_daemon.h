// A scripted stand-in for the daemon on a real Unix socket: it accepts one connection per
// serve(), reads one request, writes the scripted bytes (in pieces when asked) and closes.
#pragma once

#include "qxnetmgr/QXNetMessages.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace testing_support {

class FakeDaemon {
public:
    struct Step {
        QByteArray bytes;
        int pauseMsBefore = 0;  // lets the client block in read before the bytes arrive
    };

    explicit FakeDaemon(const QString& socketPath);
    ~FakeDaemon();

    // Serves the next connection with these steps, on a thread of its own.
    void serve(std::vector<Step> steps, bool readRequest = true);
    // Waits for the served connection to end; returns the request it read (header + payload).
    QByteArray request();

private:
    int m_listen = -1;
    std::thread m_thread;
    QByteArray m_request;
};

// A temporary CORVILO_ROOT with the socket folder made; a fixed login session (uid 1000, "ann")
// unless withUser is false.
class TempRoot {
public:
    explicit TempRoot(bool withUser = true);
    ~TempRoot();
    QString socketPath() const;

private:
    QTemporaryDir m_dir;
};

// Requests split into their parameters.
qxnetmgr_command::QXNetMsg headerOf(const QByteArray& message);
struct Record {
    std::uint32_t id;
    std::uint32_t number;
    QByteArray data;
    bool operator==(const Record&) const = default;
};
std::vector<Record> recordsOf(const QByteArray& message);

}  // namespace testing_support
