// An HTTP form request: the form is posted to https://<host><path> (plain http only to a
// loopback host), and the reply's bytes are kept, at most 1 MiB. The request reports through an
// observer's stream events on the event loop of the thread that executed it.
// QXHttpSoftwareRegistrator also parses the reply as a property list.
#pragma once

#include <corvilo/http.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

// Stream events of a request.
class QXAbstractStreamEventHandler {
public:
    virtual ~QXAbstractStreamEventHandler() = default;
    virtual void handleOpenCompleted() = 0;
    virtual void handleHasBytesAvailable() = 0;
    virtual void handleCanAcceptBytes() = 0;
    virtual void handleErrorOccurred() = 0;
    virtual void handleEndEncountered() = 0;
};

// Request status values besides 0 (success).
enum QXHttpStatus : int {
    QXHttpStatusOK = 0,
    QXHttpStatusNotStarted = 1,
    QXHttpStatusInvalidAddress = 2,   // no host, or plain http to a host that is not loopback
    QXHttpStatusTransportError = 3,
    QXHttpStatusReplyTooLarge = 4,
    QXHttpStatusHttpError = 5,        // a reply status other than 2xx
    QXHttpStatusParseError = 6,       // the reply is no property-list dictionary
    QXHttpStatusNotText = 7168,       // the reply is not UTF-8 text
};

class QXHttpRequest {
public:
    using Form = QList<QPair<QString, QString>>;
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    QXHttpRequest(const QString& host, const QString& path);
    virtual ~QXHttpRequest();
    QXHttpRequest(const QXHttpRequest&) = delete;
    QXHttpRequest& operator=(const QXHttpRequest&) = delete;

    // The form's fields, in order; `count` of them are used.
    void setData(const Form& form, qsizetype count);
    const Form& data() const { return m_form; }
    void setObserver(QXAbstractStreamEventHandler* observer) { m_observer = observer; }
    // Starts the POST; every outcome is reported through the observer, later.
    void execute();
    // The address the form goes to; invalid for a host that may not be reached.
    QUrl url() const;

    QByteArray getResponse() const { return m_response; }
    int getStatus() const { return m_status; }
    void setStatus(int status) { m_status = status; }

protected:
    virtual void replyFinished() {}

private:
    void finish(bool ok);
    void fail(int status);
    void laterFail(int status);

    QString m_host;
    QString m_path;
    Form m_form;
    QXAbstractStreamEventHandler* m_observer = nullptr;
    std::unique_ptr<corvilo::http::Transfer> m_transfer;
    QByteArray m_response;
    int m_status = QXHttpStatusNotStarted;
    bool m_opened = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class QXHttpSoftwareRegistrator : public QXHttpRequest {
public:
    using QXHttpRequest::QXHttpRequest;

    // The reply as a dictionary, or none when it is no property-list dictionary; `status` (when
    // given) gets the request status, 0 when the reply was parsed.
    std::optional<QVariantMap> getResponse(int* status = nullptr);
    QByteArray rawResponse() const { return QXHttpRequest::getResponse(); }

protected:
    void replyFinished() override;

private:
    std::optional<QVariantMap> m_parsed;
};
