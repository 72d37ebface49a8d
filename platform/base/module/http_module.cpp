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
        : m_handlers(std::move(handlers)), m_manager(new QNetworkAccessManager)
    {
        QNetworkRequest r(request.url);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        if (!request.contentType.isEmpty()) {
            r.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
            m_reply = m_manager->post(r, request.body);
        } else {
            m_reply = m_manager->get(r);
        }
        QNetworkReply* reply = m_reply;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] { pass(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            const std::shared_ptr<bool> alive = m_alive;
            pass(reply->readAll());
            if (!*alive)
                return;  // a handler ended the transfer
            corvilo::http::Outcome outcome;
            outcome.networkError = reply->error() != QNetworkReply::NoError;
            outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            outcome.errorText = reply->errorString();
            outcome.url = reply->url();
            reply->disconnect();
            m_reply = nullptr;
            reply->deleteLater();
            // A copy: the handler may end the transfer, and with it the handlers.
            if (const auto finished = m_handlers.finished)
                finished(outcome);
        });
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
    void pass(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (const auto received = m_handlers.received)
            received(bytes);
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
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
