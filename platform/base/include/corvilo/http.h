// HTTP transfers on the calling thread's event loop. The network code lives in a module of its
// own ("libcorvilo_http.so", beside this library), loaded at the first transfer, so that programs
// load Qt's network stack only when they go on the network.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace corvilo::http {

struct Request {
    QUrl url;
    // POST with this body and content type when the type is set; GET otherwise.
    QByteArray contentType;
    QByteArray body;
    // When set, the transfer follows each redirect itself (at most 20), only from https to https
    // and only to an address this accepts; it fails otherwise, before any connection there.
    std::function<bool(const QUrl& target)> redirectAllowed;
};

struct Outcome {
    bool networkError = false;  // the transfer failed (this includes an HTTP error status)
    int status = 0;             // the HTTP status, 0 without a reply
    QString errorText;
    QUrl url;                   // where the reply came from, after redirects
};

struct Handlers {
    // The reply's bytes as they arrive (the last ones before `finished`).
    std::function<void(const QByteArray& bytes)> received;
    std::function<void(const Outcome& outcome)> finished;
};

// A running transfer. Destroying it stops it: no handler is called after that, and it may be
// destroyed from inside its own handlers. Redirects are followed unless they go from https to
// http or the request's redirectAllowed refuses them.
class Transfer {
public:
    virtual ~Transfer() = default;
};

// The rule of the product's own services: https to any host, plain http only to this machine.
// Used for the first address and, as a request's redirectAllowed, for every hop.
bool secureOrLoopback(const QUrl& url);

// Starts a transfer; nullptr with *error when the network module cannot be loaded.
std::unique_ptr<Transfer> start(const Request& request, Handlers handlers, QString* error = nullptr);

}  // namespace corvilo::http

// The module's entry point.
using CorviloHttpStart = corvilo::http::Transfer* (*)(const corvilo::http::Request& request,
                                                      corvilo::http::Handlers handlers);
