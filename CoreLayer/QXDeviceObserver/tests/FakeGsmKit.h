// A stand-in GSM device kit for the tests: it records its calls, identifies models by a real AT
// exchange on the ports it is given (the modem simulator's pseudo-terminals) and reports scripted
// events on its own threads like the real kit.
#pragma once

#include <testsupport/null_gsm_kit.h>

#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Sends one command line and collects the reply lines up to a final result; nullopt when the
// port does not answer in time.
std::optional<QStringList> atExchange(const QString& path, const QByteArray& command, int timeoutMs);

class FakeGsmKit : public testsupport::NullGsmKit {
public:
    ~FakeGsmKit() override;

    // Where a device name ("ttyUSB1") really is (a pseudo-terminal).
    void mapPort(const QString& name, const QString& path);
    // Model texts (+CGMM) and the ids that identification gives them.
    void addModel(const QString& model, int id) { m_models.insert(model, id); }

    QStringList calls() const;           // "identify ttyUSB1", "groundInit 15362 ttyUSB1", ...
    // Waits until every operation thread has ended.
    void joinAll();

    bool startGroundInitEx(int deviceId, const QString& device, const QString& initString,
                           qxgsm::QXGsmListener listener, void* context) override;
    bool startGetNetworkInfoEx(int deviceId, const QString& device, qxgsm::QXGsmListener listener,
                               void* context) override;
    bool getTheDeviceInfo(int deviceId, const QString& device, qxgsm::QXGsmListener listener, void* context) override;
    bool setPin(const std::optional<QString>& pin) override { return !pin || qxgsm::isValidPin(*pin); }
    bool isDeviceReady(const QString& device) override { return !path(device).isEmpty(); }
    bool acquireDeviceLockEx(const QString&, double, bool) override { return true; }
    bool unlockDeviceLock(const QString&) override { return true; }
    bool acquireExternalDeviceLockWithTimeout(const QString&, double) override { return true; }
    bool unlockExternalDeviceLock(const QString&) override { return true; }
    std::unique_ptr<qxgsm::QXGsmCommand> createCmd(int kind) override;
    QString getDeviceName(int deviceId) override { return QStringLiteral("Model %1").arg(deviceId); }
    QString getDeviceType(int deviceId) override { return QStringLiteral("type-%1").arg(deviceId); }

    QString path(const QString& device) const;
    int modelId(const QString& model) const { return m_models.value(model, 0); }
    void record(const QString& call);

private:
    void run(std::function<void()> work);

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_ports;
    QHash<QString, int> m_models;
    QStringList m_calls;
    std::vector<std::thread> m_threads;
};
