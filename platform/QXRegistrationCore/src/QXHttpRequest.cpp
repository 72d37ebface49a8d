#include "QXRegistrationCore/QXHttpRequest.h"

#include <corvilo/plist.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QXHttpRequest::QXHttpRequest(const QString& host, const QString& path) : m_host(host), m_path(path) {}

QXHttpRequest::~QXHttpRequest()
{
    *m_alive = false;
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
    }
    // The request may end inside one of its reply's signals: the reply and its manager go later.
    if (m_manager)
        m_manager.release()->deleteLater();
}

void QXHttpRequest::setData(const Form& form, qsizetype count)
{
    m_form = form.mid(0, std::max<qsizetype>(0, count));
}

QUrl QXHttpRequest::url() const
{
    // "host", "host:port", or an address with its scheme.
    QUrl url = QUrl::fromUserInput(m_host);
    if (!m_host.contains(QLatin1String("://")))
        url = QUrl(QStringLiteral("https://") + m_host);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const bool loopback = isLoopback(url.host());
    if (url.scheme() == QLatin1String("http") && !loopback)
        return {};
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return {};
    if (!m_host.contains(QLatin1String("://")) && loopback)
        url.setScheme(QStringLiteral("http"));
    QString path = m_path;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    url.setPath(path);
    return url.isValid() ? url : QUrl();
}

void QXHttpRequest::execute()
{
    m_response.clear();
    m_opened = false;
    const QUrl address = url();
    if (!address.isValid()) {
        // Reported later, like any other failure.
        m_status = QXHttpStatusInvalidAddress;
        std::weak_ptr<bool> alive = m_alive;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive] {
                const auto a = alive.lock();
                if (a && *a && m_observer)
                    m_observer->handleErrorOccurred();
            },
            Qt::QueuedConnection);
        return;
    }
    // application/x-www-form-urlencoded, every name and value escaped.
    QByteArray body;
    for (const auto& [key, value] : m_form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_manager)
        m_manager.release()->deleteLater();
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_reply = m_manager->post(request, body);
    QNetworkReply* reply = m_reply;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] {
        if (!m_opened) {
            m_opened = true;
            if (m_observer)
                m_observer->handleOpenCompleted();
        }
        m_response += reply->readAll();
        if (m_response.size() > kMaxReplyBytes) {
            reply->disconnect();
            reply->abort();
            fail(QXHttpStatusReplyTooLarge);
            return;
        }
        if (m_observer)
            m_observer->handleHasBytesAvailable();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        m_response += reply->readAll();
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_response.size() > kMaxReplyBytes)
            fail(QXHttpStatusReplyTooLarge);
        else if (reply->error() != QNetworkReply::NoError && code == 0)
            fail(QXHttpStatusTransportError);
        else if (code < 200 || code > 299)
            fail(QXHttpStatusHttpError);
        else
            finish(true);
    });
}

void QXHttpRequest::fail(int status)
{
    m_status = status;
    if (m_reply) {
        m_reply->disconnect();
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    if (m_observer)
        m_observer->handleErrorOccurred();
}

void QXHttpRequest::finish(bool)
{
    m_status = QXHttpStatusOK;
    if (m_reply) {
        m_reply->disconnect();
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    replyFinished();
    if (m_observer)
        m_observer->handleEndEncountered();
}

void QXHttpSoftwareRegistrator::replyFinished()
{
    m_parsed.reset();
    QString error;
    const std::optional<QVariant> value = corvilo::plist::parse(rawResponse(), &error);
    if (value && value->typeId() == QMetaType::QVariantMap) {
        m_parsed = value->toMap();
        setStatus(QXHttpStatusOK);
    } else {
        setStatus(QXHttpStatusParseError);
    }
}

std::optional<QVariantMap> QXHttpSoftwareRegistrator::getResponse(int* status)
{
    if (status)
        *status = getStatus();
    return m_parsed;
}
