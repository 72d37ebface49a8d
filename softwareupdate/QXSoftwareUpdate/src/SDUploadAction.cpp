/*
 * Uploads the installed software's details once and reports the outcome to a delegate. beginAction
 * hands host and path to a process-wide factory, gathers the details, builds the request and
 * attaches an observer. The observer turns stream events into calls of the action's handlers by
 * way of upgr_callback_bridge. The error and end handlers tell the delegate first and then clear
 * the action, so host, path and delegate must be set again before another upload. Log lines go
 * through one replaceable sink.
 */
#include "QXSoftwareUpdate/SDUploadAction.h"

#include "QXSoftwareUpdate/SoftwareDetails.h"

#include <QStringDecoder>

#include <stdexcept>
#include <string>

#include <syslog.h>

namespace {

SDUploadAction::LogSink& logSink()
{
    // The default sink is made on first use; types other than error and warning are logged as
    // information.
    static SDUploadAction::LogSink sink = [](const QString& line, int type) {
        const int priority = type == SDUploadAction::LogError ? LOG_ERR
                             : type == SDUploadAction::LogWarning ? LOG_WARNING
                                                                  : LOG_INFO;
        // The line is passed as an argument, never as the format.
        syslog(priority, "%s", line.toUtf8().constData());
    };
    return sink;
}

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

}  // namespace

std::optional<QString> SDUploader::getResponseAsCFStringRef()
{
    const QByteArray bytes = rawResponse();
    // Stateless makes an incomplete sequence at the end an error instead of holding it for a next
    // chunk: a reply ending in a lone byte 0xC3 is not text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString runs the decoding now; hasError() below would otherwise be
    // asked too early.
    const QString text = decoder.decode(bytes);
    if (bytes.isEmpty() || decoder.hasError()) {
        setStatus(QXHttpStatusNotText);
        return std::nullopt;
    }
    return text;
}

SDUploaderFactory& SDUploaderFactory::getInstance()
{
    static SDUploaderFactory* factory = new SDUploaderFactory;
    return *factory;
}

void SDUploaderFactory::setSwDetailsUploadHost(const char* host)
{
    // Null removes the host, while empty text is stored and refused later by getSDUploadRequest.
    m_host = host ? std::optional<QString>(QString::fromUtf8(host)) : std::nullopt;
}

void SDUploaderFactory::setSwDetailsUploadPath(const char* path)
{
    m_path = path ? std::optional<QString>(QString::fromUtf8(path)) : std::nullopt;
}

std::unique_ptr<SDUploader> SDUploaderFactory::getSDUploadRequest(
    const QString& product, const QString& edition, const QString& name, const QString& shortVersion,
    const QString& version, const std::optional<QString>& firmware, const QString& driver,
    const std::optional<QString>& deviceCode)
{
    if (!m_host || !m_path || m_host->isEmpty() || m_path->isEmpty())
        throw std::runtime_error("Updater Error: Host or/and path of software details upload request are empty, "
                                 "please check url setting");
    QXHttpRequest::Form form{
        {QStringLiteral("sd_uploader_form_kv_product_num"), product},
        {QStringLiteral("sd_uploader_form_kv_qf_edition_num"), edition},
        {QStringLiteral("sd_uploader_form_bundle_name"), name},
        {QStringLiteral("sd_uploader_form_bundle_short_version_str"), shortVersion},
        {QStringLiteral("sd_uploader_form_bundle_version"), version},
        {QStringLiteral("sd_uploader_form_driver_version"), driver},
    };
    // Empty text is treated like none, so the service gets no blank field for an unknown firmware
    // version.
    if (nonEmpty(firmware))
        form.append({QStringLiteral("sd_uploader_form_firmware_version"), *firmware});
    if (nonEmpty(deviceCode))
        form.append({QStringLiteral("sd_uploader_form_device_kv_code"), *deviceCode});
    auto request = std::make_unique<SDUploader>(*m_host, *m_path);
    request->setData(form, form.size());
    return request;
}

void upgr_callback_bridge(SDUploadAction* target, SDUploadSelector selector)
{
    // A null target or selector makes the event a no-op.
    if (target && selector)
        (target->*selector)();
}

// The target is a raw pointer, so the observer must not outlive its action; the action owns it and
// drops it in clear().
SDUploadObserver::SDUploadObserver(SDUploadCallback callback, SDUploadAction* target, SDUploadSelector openCompleted,
                                   SDUploadSelector bytesAvailable, SDUploadSelector errorOccurred,
                                   SDUploadSelector endEncountered)
    : m_callback(callback), m_target(target), m_openCompleted(openCompleted), m_bytesAvailable(bytesAvailable),
      m_errorOccurred(errorOccurred), m_endEncountered(endEncountered)
{
}

SDUploadAction::~SDUploadAction()
{
    clear();
}

void SDUploadAction::beginAction()
{
    SDUploaderFactory& factory = SDUploaderFactory::getInstance();
    const QByteArray host = m_requestHost ? m_requestHost->toUtf8() : QByteArray();
    const QByteArray path = m_requestPath ? m_requestPath->toUtf8() : QByteArray();
    // The factory is shared by the process, so each action writes its own values, null included,
    // right before building. Otherwise an earlier upload's host would be used.
    factory.setSwDetailsUploadHost(m_requestHost ? host.constData() : nullptr);
    factory.setSwDetailsUploadPath(m_requestPath ? path.constData() : nullptr);

    SoftwareDetails& details = SoftwareDetails::getInstance();
    const QString name = details.getBundleName();
    const QString shortVersion = details.getShortBundleVersionString();
    const QString version = details.getBundleVersion();
    const QString product = QString::asprintf("%i", details.getProductNumber());
    const QString edition = QString::asprintf("%i", details.getEditionNumber());
    const std::optional<QString> firmware = details.getFirmwareVersion();
    const QString driver = details.getDriverVersion();
    const std::optional<QString> deviceCode = details.getDeviceCode();
    // A missing firmware version or device code is only warned about; the upload goes on without
    // that field.
    if (!nonEmpty(firmware))
        updaterLog(QStringLiteral("Firmware version string is empty"), LogWarning);
    if (!nonEmpty(deviceCode))
        updaterLog(QStringLiteral("DeviceCode is empty"), LogWarning);

    try {
        m_request = factory.getSDUploadRequest(product, edition, name, shortVersion, version, firmware, driver,
                                               deviceCode);
    } catch (const std::exception& e) {
        // Callers have one exception type to handle. Nothing has been sent at this point, and the
        // delegate is not called.
        throw SDUploadException{QString(), QStringLiteral("Invalid build SDUpload request: %1").arg(e.what())};
    }
    m_observer = std::make_unique<SDUploadObserver>(upgr_callback_bridge, this, &SDUploadAction::handleOpenCompleted,
                                                    &SDUploadAction::handleHasBytesAvailable,
                                                    &SDUploadAction::handleErrorOccurred,
                                                    &SDUploadAction::handleEndEncountered);
    // Attached before execute() so that no event is missed.
    m_request->setObserver(m_observer.get());
    // Stays last, because an event that arrives during the call may already have cleared the
    // members.
    m_request->execute();
}

void SDUploadAction::handleErrorOccurred()
{
    // The delegate is told before clear(), which sets m_delegate to null.
    if (m_delegate)
        m_delegate->errorOccured();
    clear();
}

void SDUploadAction::handleEndEncountered()
{
    std::optional<QVariantMap> reply;
    if (m_request) {
        int status = 0;
        reply = m_request->getResponse(&status);
        // A reply with a nonzero status is logged but still handed to the delegate.
        if (reply && status != 0)
            updaterLog(QStringLiteral("XML response parser ended with error. Check the server-side script and URL"),
                       LogError);
        if (!reply) {
            // With no dictionary, the raw text goes to the log so that the server's own message
            // can be read there.
            if (const auto text = m_request->getResponseAsCFStringRef())
                updaterLog(QStringLiteral("Server responds: %1").arg(*text), LogError);
            updaterLog(QStringLiteral("Upload software details action: response dictionary is null"), LogError);
        }
    }
    // Called even without a reply; the delegate has to handle none.
    if (m_delegate)
        m_delegate->endWithDataDictionary(reply);
    clear();
}

void SDUploadAction::clear()
{
    // The request holds the observer's raw pointer, so it is detached before the observer is
    // freed. With no request the call only resets the members, so it can be repeated, as the
    // destructor does.
    if (m_request)
        m_request->setObserver(nullptr);
    m_observer.reset();
    m_request.reset();
    m_delegate = nullptr;
    m_requestHost.reset();
    m_requestPath.reset();
}

void SDUploadAction::updaterLog(const QString& message, int type)
{
    const char* word = type == LogWarning ? " Warning" : type == LogError ? " Error" : "";
    // Both arguments go in at once, so a "%1" inside the message is not replaced. A warning reads
    // "Updater Warning: DeviceCode is empty"; an information line starts with "Updater: ".
    logSink()(QStringLiteral("Updater%1: %2").arg(QLatin1String(word), message), type);
}

void SDUploadAction::systemLog(const QString& line, int type)
{
    logSink()(line, type);
}

void SDUploadAction::setLogSink(LogSink sink)
{
    // Replaces the sink for the whole process. It must not be empty, since it is called without a
    // check.
    logSink() = std::move(sink);
}
