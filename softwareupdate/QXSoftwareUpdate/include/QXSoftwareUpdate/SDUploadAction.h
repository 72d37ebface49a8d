// One upload of the software details: the form, its request, the stream-event glue and the
// action that reports the service's reply to its delegate.
#pragma once

#include <QXRegistrationCore/QXHttpRequest.h>

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class SDUploader : public QXHttpSoftwareRegistrator {
public:
    using QXHttpSoftwareRegistrator::QXHttpSoftwareRegistrator;
    // The raw reply as UTF-8 text; none (and status 7168) when empty or not UTF-8.
    std::optional<QString> getResponseAsCFStringRef();
};

class SDUploaderFactory {
public:
    static SDUploaderFactory& getInstance();

    void setSwDetailsUploadHost(const char* host);
    void setSwDetailsUploadPath(const char* path);
    std::optional<QString> getSwDetailsUploadHost() const { return m_host; }
    std::optional<QString> getSwDetailsUploadPath() const { return m_path; }

    // Throws the text "Updater Error: Host or/and path ..." without host or path. The firmware
    // version and the device code are left out of the form when empty.
    std::unique_ptr<SDUploader> getSDUploadRequest(const QString& product, const QString& edition, const QString& name,
                                                   const QString& shortVersion, const QString& version,
                                                   const std::optional<QString>& firmware, const QString& driver,
                                                   const std::optional<QString>& deviceCode);

private:
    std::optional<QString> m_host;
    std::optional<QString> m_path;
};

class SDUploadActionDelegate {
public:
    virtual ~SDUploadActionDelegate() = default;
    virtual void endWithDataDictionary(const std::optional<QVariantMap>& reply) = 0;
    virtual void errorOccured() = 0;
};

class SDUploadAction;
using SDUploadSelector = void (SDUploadAction::*)();
using SDUploadCallback = void (*)(SDUploadAction* target, SDUploadSelector selector);

// Calls the target's handler for the selector.
void upgr_callback_bridge(SDUploadAction* target, SDUploadSelector selector);

class SDUploadObserver : public QXAbstractStreamEventHandler {
public:
    SDUploadObserver(SDUploadCallback callback, SDUploadAction* target, SDUploadSelector openCompleted,
                     SDUploadSelector bytesAvailable, SDUploadSelector errorOccurred, SDUploadSelector endEncountered);
    void handleOpenCompleted() override { m_callback(m_target, m_openCompleted); }
    void handleHasBytesAvailable() override { m_callback(m_target, m_bytesAvailable); }
    void handleCanAcceptBytes() override {}
    void handleErrorOccurred() override { m_callback(m_target, m_errorOccurred); }
    void handleEndEncountered() override { m_callback(m_target, m_endEncountered); }

private:
    SDUploadCallback m_callback;
    SDUploadAction* m_target;
    SDUploadSelector m_openCompleted, m_bytesAvailable, m_errorOccurred, m_endEncountered;
};

// What beginAction raises when the request cannot be built.
struct SDUploadException {
    QString name;
    QString reason;
};

class SDUploadAction {
public:
    enum LogType { LogInfo = 0, LogWarning = 1, LogError = 2 };
    using LogSink = std::function<void(const QString& line, int type)>;

    SDUploadAction() = default;
    SDUploadAction(const std::optional<QString>& host, const std::optional<QString>& path)
        : m_requestHost(host), m_requestPath(path)
    {
    }
    ~SDUploadAction();

    SDUploadActionDelegate* delegate() const { return m_delegate; }
    void setDelegate(SDUploadActionDelegate* delegate) { m_delegate = delegate; }
    std::optional<QString> requestHost() const { return m_requestHost; }
    void setRequestHost(const std::optional<QString>& host) { m_requestHost = host; }
    std::optional<QString> requestPath() const { return m_requestPath; }
    void setRequestPath(const std::optional<QString>& path) { m_requestPath = path; }
    SDUploader* request() const { return m_request.get(); }

    // Throws SDUploadException when the request cannot be built.
    void beginAction();
    void clear();

    void handleOpenCompleted() {}
    void handleHasBytesAvailable() {}
    void handleErrorOccurred();
    void handleEndEncountered();

    // One line "Updater<type word>: <message>" to the system log.
    static void updaterLog(const QString& message, int type);
    // One line to the system log, as it stands.
    static void systemLog(const QString& line, int type);
    // Where log lines go (tests); the default writes to the system log.
    static void setLogSink(LogSink sink);

private:
    std::unique_ptr<SDUploadObserver> m_observer;
    std::unique_ptr<SDUploader> m_request;
    SDUploadActionDelegate* m_delegate = nullptr;
    std::optional<QString> m_requestHost;
    std::optional<QString> m_requestPath;
};
