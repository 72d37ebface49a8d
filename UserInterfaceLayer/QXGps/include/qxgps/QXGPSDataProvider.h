// Reads NMEA data from the GPS port (claimed as "GPS reader", opened read-only) on a reader thread,
// feeds it to the parser and publishes the decoded values once a second as the user information
// of "QXGPSData". A port that goes away is opened again when it is back. Started and stopped by
// "QXGPSStart" and "QXGPSStop"; announces the end of its reader with "QXGPSStopped".
#pragma once

#include "qxgps/NMEAParser.h"
#include "qxgps/QXGpsPortSource.h"
#include "corvilo/QXMainThreadGate.h"
#include "corvilo/QXNotificationCenter.h"

#include "corvilo/clock.h"
#include "corvilo/serial/port.h"

#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QXGPSDataProvider : public QObject {
public:
    // Lives on the main thread (the thread that creates it).
    explicit QXGPSDataProvider(std::shared_ptr<const QXGpsPortSource> ports,
                               corvilo::Clock& clock = corvilo::Clock::system(),
                               QXNotificationCenter& center = QXNotificationCenter::defaultCenter(),
                               QXMainThreadGate& gate = QXMainThreadGate::instance());
    // Application shutdown: hand-offs stop waiting, the reader is stopped and joined, and the
    // provider leaves the notification centre.
    ~QXGPSDataProvider() override;

    // The first candidate port whose device path the user may read, else an empty text.
    QString getGPSPortname() const;
    bool hasGPS() const;

    void start();
    void startGPSNotification(const QXNotification& note);
    void stopGPSNotification(const QXNotification& note);
    void onUpdateTimer();

    // The update dictionary for the parser's current values (call under the parser lock).
    static QVariantMap updateDictionary(const CNMEAParser& parser, const QString& port);

    bool isRunning() const { return m_running; }
    bool hasReaderThread() const { return m_readerThread != nullptr; }
    bool hasUpdateTimer() const { return m_updateTimer != nullptr; }
    bool hasParser() const { return m_NMEAParser != nullptr; }
    int readerThreadsStarted() const { return m_threadsStarted; }
    // Sentences the parser has applied so far (0 without a parser).
    int processedSentences();

private:
    friend void startReaderThread(QXGPSDataProvider* provider);
    void readLoop();
    void uninit();
    void joinFinishedReader();
    std::unique_ptr<corvilo::serial::Port> openPort(const QString& name, corvilo::serial::PortOwner& owner,
                                                    corvilo::serial::PortClaim& claim, QString* refusal) const;
    void wakeReader();

    std::shared_ptr<const QXGpsPortSource> m_ports;
    corvilo::Clock& m_clock;
    QXNotificationCenter& m_center;
    QXMainThreadGate& m_gate;

    std::unique_ptr<CNMEAParser> m_NMEAParser;
    std::unique_ptr<corvilo::Timer> m_updateTimer;
    std::unique_ptr<std::thread> m_readerThread;
    std::unique_ptr<std::thread> m_finishedReader;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
    std::mutex m_parserLock;
    int m_wakeFd = -1;
    int m_threadsStarted = 0;
};

// The body of the reader thread.
void startReaderThread(QXGPSDataProvider* provider);

// The provider of the process, made by the first GPS window controller and never released.
extern QXGPSDataProvider* gpsDataProvider;
