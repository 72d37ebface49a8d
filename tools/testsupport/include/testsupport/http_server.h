// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers each path
// with the reply set for it (404 otherwise), one request per connection.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace testsupport {

class HttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;   // with its query
        QHash<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        QByteArray location = {};   // sent as the Location header when set (a redirect)
    };

    HttpServer();
    bool listen();
    void close();
    quint16 port() const { return m_server.serverPort(); }
    // "127.0.0.1:<port>".
    QString hostAndPort() const;
    QString url(const QString& path) const;

    void setReply(const QByteArray& path, const Reply& reply) { m_replies[path] = reply; }
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
};

// The pairs of a form body "a=1&b=2", unescaped, in order.
QList<QPair<QString, QString>> formFields(const QByteArray& body);

}  // namespace testsupport
