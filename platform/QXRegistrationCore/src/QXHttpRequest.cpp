/*
 * Sends a form as a URL-encoded body and reports progress and the result to an observer. execute()
 * clears the previous reply, checks the address and starts a transfer, whose handlers collect the
 * bytes and end in either fail() or finish(). finish() lets replyFinished() work on the complete
 * reply before the observer hears of the end; QXHttpSoftwareRegistrator parses it there as a
 * property list.
 */
#include "QXRegistrationCore/QXHttpRequest.h"

#include <corvilo/ipaddress.h>
#include <corvilo/plist.h>

#include <QCoreApplication>
#include <QDebug>

QXHttpRequest::QXHttpRequest(const QString& host, const QString& path) : m_host(host), m_path(path) {}

QXHttpRequest::~QXHttpRequest()
{
    *m_alive = false;
}

void QXHttpRequest::setData(const Form& form, qsizetype count)
{
    m_form = form.mid(0, std::max<qsizetype>(0, count));
}

QUrl QXHttpRequest::url() const
{
    // "host", "host:port", or an address with its scheme.
    QUrl url = QUrl::fromUserInput(m_host);
    // A bare host gets https, and further down http if it is loopback: "example.org" gives https,
    // "localhost:8080" gives http. A scheme that was written out is kept, but http to any other
    // host yields an empty URL.
    if (!m_host.contains(QLatin1String("://")))
        url = QUrl(QStringLiteral("https://") + m_host);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const bool loopback = corvilo::isLoopbackHost(url.host());
    if (url.scheme() == QLatin1String("http") && !loopback)
        return {};
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return {};
    if (!m_host.contains(QLatin1String("://")) && loopback)
        url.setScheme(QStringLiteral("http"));
    QString path = m_path;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    // setPath takes decoded text by default, so a "?" in the path is escaped and starts no query.
    url.setPath(path);
    return url.isValid() ? url : QUrl();
}

void QXHttpRequest::execute()
{
    m_transfer.reset();
    m_response.clear();
    m_opened = false;
    const QUrl address = url();
    if (!address.isValid()) {
        laterFail(QXHttpStatusInvalidAddress);
        return;
    }
    // application/x-www-form-urlencoded, every name and value escaped.
    corvilo::http::Request request;
    request.url = address;
    // Every hop of a redirect meets the rule of the first address.
    request.redirectAllowed = corvilo::http::secureOrLoopback;
    request.contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
    for (const auto& [key, value] : m_form) {
        if (!request.body.isEmpty())
            request.body += '&';
        // Escaping keeps "&" and "=" inside a value from splitting the form: "a b" with "1&2"
        // becomes a%20b=1%262.
        request.body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    corvilo::http::Handlers handlers;
    handlers.received = [this](const QByteArray& bytes) {
        // Announced once per execute() and only when bytes arrive, so an empty reply ends without
        // it.
        if (!m_opened) {
            m_opened = true;
            if (m_observer)
                m_observer->handleOpenCompleted();
        }
        m_response += bytes;
        if (m_response.size() > kMaxReplyBytes) {
            fail(QXHttpStatusReplyTooLarge);
            return;
        }
        if (m_observer)
            m_observer->handleHasBytesAvailable();
    };
    handlers.finished = [this](const corvilo::http::Outcome& outcome) {
        // With status 0 a network error is a transport error; otherwise the status decides, so 404
        // is an HTTP error and 204 finishes.
        if (outcome.networkError && outcome.status == 0)
            fail(QXHttpStatusTransportError);
        else if (outcome.status < 200 || outcome.status > 299)
            fail(QXHttpStatusHttpError);
        else
            finish(true);
    };
    QString why;
    m_transfer = corvilo::http::start(request, std::move(handlers), &why);
    if (!m_transfer) {
        qWarning().noquote() << "HTTP request:" << why;
        laterFail(QXHttpStatusTransportError);
    }
}

void QXHttpRequest::laterFail(int status)
{
    // Reported later, like any other failure.
    m_status = status;
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            // The call may run after this object is gone, so the flag must be tested before
            // m_observer is touched. Queuing it also means the observer is not called from inside
            // execute().
            const auto a = alive.lock();
            if (a && *a && m_observer)
                m_observer->handleErrorOccurred();
        },
        Qt::QueuedConnection);
}

void QXHttpRequest::fail(int status)
{
    m_status = status;
    m_transfer.reset();
    if (m_observer)
        m_observer->handleErrorOccurred();
}

void QXHttpRequest::finish(bool)
{
    // Set before replyFinished(), which may replace it: a 200 reply that does not parse still ends
    // in handleEndEncountered(), with the parse error as its status.
    m_status = QXHttpStatusOK;
    m_transfer.reset();
    replyFinished();
    if (m_observer)
        m_observer->handleEndEncountered();
}

void QXHttpSoftwareRegistrator::replyFinished()
{
    m_parsed.reset();
    QString error;
    const std::optional<QVariant> value = corvilo::plist::parse(rawResponse(), &error);
    // The root must be a dictionary; a well-formed list also counts as a parse error and leaves
    // m_parsed empty.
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
