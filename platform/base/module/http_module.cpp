// The network module: HTTP transfers with Qt's network access manager.
#include "corvilo/http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {

class NetworkTransfer final : public corvilo::http::Transfer {
public:
    NetworkTransfer(const corvilo::http::Request& request, corvilo::http::Handlers handlers)
        : m_request(request), m_handlers(std::move(handlers)), m_manager(new QNetworkAccessManager)
    {
        send(request.url);
    }

    ~NetworkTransfer() override
    {
        *m_alive = false;
        // Also from inside the reply's own signals: the reply and the manager go later.
        if (m_reply) {
            m_reply->disconnect();
            m_reply->abort();
            m_reply->deleteLater();
        }
        m_manager->deleteLater();
    }

private:
    static constexpr int kMaxRedirects = 20;

    static bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

    // With a redirect check the transfer follows each hop itself, after the check; without one,
    // the network manager follows them by its no-less-safe policy.
    bool checksRedirects() const { return static_cast<bool>(m_request.redirectAllowed); }

    void send(const QUrl& url)
    {
        QNetworkRequest r(url);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, checksRedirects()
                                                                     ? QNetworkRequest::ManualRedirectPolicy
                                                                     : QNetworkRequest::NoLessSafeRedirectPolicy);
        if (!m_request.contentType.isEmpty()) {
            r.setHeader(QNetworkRequest::ContentTypeHeader, m_request.contentType);
            m_reply = m_manager->post(r, m_request.body);
        } else {
            m_reply = m_manager->get(r);
        }
        QNetworkReply* reply = m_reply;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] {
            if (!hopping(reply))
                pass(reply->readAll());
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { onFinished(reply); });
    }

    // Whether the reply sends the transfer on (its body is not the transfer's).
    bool hopping(QNetworkReply* reply) const
    {
        return checksRedirects() && isRedirect(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
               && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
    }

    void onFinished(QNetworkReply* reply)
    {
        const std::shared_ptr<bool> alive = m_alive;
        corvilo::http::Outcome outcome;
        outcome.networkError = reply->error() != QNetworkReply::NoError;
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.errorText = reply->errorString();
        outcome.url = reply->url();
        if (hopping(reply)) {
            const QUrl target = reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            reply->readAll();
            reply->disconnect();
            m_reply = nullptr;
            reply->deleteLater();
            const bool lessSafe = reply->url().scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
            if (!lessSafe && m_request.redirectAllowed(target) && ++m_hops <= kMaxRedirects) {
                // A 303, and a 301 or 302 after a POST, go on as a GET (as browsers do).
                if (outcome.status == 303 || ((outcome.status == 301 || outcome.status == 302) && !m_request.contentType.isEmpty())) {
                    m_request.contentType.clear();
                    m_request.body.clear();
                }
                send(target);
                return;
            }
            outcome.networkError = true;
            outcome.url = target;
            outcome.errorText = m_hops > kMaxRedirects ? QStringLiteral("too many redirects")
                                                       : QStringLiteral("the redirect to %1 is not allowed").arg(target.toString());
        } else {
            pass(reply->readAll());
            if (!*alive)
                return;  // a handler ended the transfer
            reply->disconnect();
            m_reply = nullptr;
            reply->deleteLater();
        }
        // A copy: the handler may end the transfer, and with it the handlers.
        if (const auto finished = m_handlers.finished)
            finished(outcome);
    }

    void pass(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (const auto received = m_handlers.received)
            received(bytes);
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    corvilo::http::Request m_request;
    int m_hops = 0;
    corvilo::http::Handlers m_handlers;
    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) corvilo::http::Transfer*
corvilo_http_start(const corvilo::http::Request& request, corvilo::http::Handlers handlers)
{
    return new NetworkTransfer(request, std::move(handlers));
}
