// The SMS engine's serial port: claims the port as the owner "SMS engine", opens the tty raw at
// 115200 bit/s, writes commands in pieces of 100 characters and hands what it reads to its
// delegate. Everything runs on the thread that made it (the main thread); waits are timers.
#pragma once

#include "smskit/MultiCommDevice.h"

#include "QXGsmKit/QXGsmKit.h"
#include "corvilo/clock.h"
#include "corvilo/serial/port.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace smskit {

// The application's main window that the port hands to the kit (none by default: the first
// top-level main window of a QApplication, when there is one).
void setMainWindowProvider(std::function<QWidget*()> provider);
QWidget* applicationMainWindow();

class SXRPCCardCommDevice final : public MultiCommDevice {
public:
    // The most characters a reply keeps (a message listing of some thousand full PDUs).
    static constexpr qsizetype kReplyLimit = qsizetype(2) << 20;

    // `fullPath`: the device node, whose tty name is the lock name. The kit is told the main window.
    explicit SXRPCCardCommDevice(const QString& fullPath, qxgsm::QXGsmKit& kit = qxgsm::QXGsmKit::instance(),
                                 corvilo::Clock& clock = corvilo::Clock::system());
    ~SXRPCCardCommDevice() override;
    SXRPCCardCommDevice(const SXRPCCardCommDevice&) = delete;
    SXRPCCardCommDevice& operator=(const SXRPCCardCommDevice&) = delete;

    void openConnection() override;
    void clearBufferAndGoOnReading() override;
    void goOnReading() override;
    void close() override;
    bool reset() override;
    void sendDataCommand(const QByteArray& data) override;
    void sendCommand(const QString& text) override;
    std::optional<QString> initString() const override;
    QByteArray rawBuffer() const override { return m_rawBuffer; }
    void setBuffer(const QString& buffer) override;
    QString buffer() const override { return m_buffer; }
    void setDelegate(MultiCommDeviceDelegate* delegate) override { m_delegate = delegate; }
    void setFamily(const QString& family) override { m_family = family; }
    void setWillCloseCallback(SmsKitWillCloseCallback* callback) override { m_willClose = callback; }
    void setRawBuffer(const QByteArray& data) { m_rawBuffer = data; }
    // A reply longer than `chars` is cut at a line end with a log line: the rest is dropped, but
    // for the line that ends the reply (its result code), which is kept after the cut.
    void setReplyLimit(qsizetype chars) { m_replyLimit = chars; }

    QString lockName() const { return m_filename; }
    QString fullPath() const { return m_fullPath; }
    bool isOpen() const { return m_port != nullptr; }
    // Who held the port when the last pass could not claim it ("ttyUSB0 is in use by device kit").
    QString lastRefusal() const { return m_refusal; }

    // A kit status event: recorded, and for events 1, 3, 5, 7 and 14 a text for the delegate.
    void setGroundInitState(int event);
    // The same, queued to the port's thread.
    void setGroundInitStateMain(int event);

private:
    void startPass();
    void askLock();
    void tryOpen();
    bool openNode();
    void releaseLock();
    void reportOpen(bool ok);
    void writeNextPiece();
    bool writeAll(const QByteArray& bytes);
    void startRead();
    void readAvailable();
    // Appends read text to the buffer within the reply limit; false when nothing is to be reported.
    bool appendToBuffer(const QString& text);
    void clearBuffer();
    void portGone();
    void closeNode(bool tellWillClose);

    qxgsm::QXGsmKit& m_kit;
    corvilo::Clock& m_clock;
    QObject m_context;  // queued reports; they die with the port
    MultiCommDeviceDelegate* m_delegate = nullptr;
    SmsKitWillCloseCallback* m_willClose = nullptr;
    QString m_buffer;
    QByteArray m_rawBuffer;
    qsizetype m_replyLimit = kReplyLimit;
    bool m_cut = false;         // the reply is over the limit
    qsizetype m_keptLength = 0; // what the buffer keeps of it, up to a line end
    QString m_dropped;          // the last characters dropped since, where the result code comes
    bool m_discardAll = true;
    corvilo::serial::PortOwner m_owner{QStringLiteral("SMS engine")};
    corvilo::serial::PortClaim m_claim;
    std::unique_ptr<corvilo::serial::Port> m_port;  // closing restores the settings found at open
    std::unique_ptr<corvilo::serial::PortReader> m_reader;
    bool m_goneReported = false;
    QString m_refusal;
    QString m_filename;  // the lock name
    QString m_fullPath;
    QString m_family;
    int m_groundInitState = -1;
    int m_previousGroundInitState = -1;
    int m_stateChangeCounter = 0;
    bool m_initOk = false;
    bool m_opening = false;
    bool m_lockHeld = false;
    int m_lockAsks = 0;
    int m_retryOpenFile = 0;
    int m_retryOpenCom = 0;
    std::unique_ptr<corvilo::Timer> m_openTimer;   // lock asks and open retries
    std::unique_ptr<corvilo::Timer> m_pieceTimer;  // the pause between pieces
    QString m_pending;                             // the command being written
    qsizetype m_pendingPos = 0;
};

// A kit status listener for a port (context: the SXRPCCardCommDevice); hands the event to the
// port's thread. Registering it with the kit is the program's business.
void gsmOperationListener(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList& values);

}  // namespace smskit
