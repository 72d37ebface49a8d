// The form request against the test's own server on 127.0.0.1.
#include "QXRegistrationCore/QXHttpRequest.h"

#include <testsupport/http_server.h>
#include <testsupport/pump.h>

#include <gtest/gtest.h>

namespace {

// Records the callbacks in the order they come. An error and an end are both final, so done()
// accepts either and a failing request does not keep the test waiting.
struct Events : QXAbstractStreamEventHandler {
    void handleOpenCompleted() override { log << "open"; }
    // Counts the notifications, not the bytes.
    void handleHasBytesAvailable() override { ++bytes; }
    void handleCanAcceptBytes() override {}
    void handleErrorOccurred() override { log << "error"; }
    void handleEndEncountered() override { log << "end"; }
    bool done() const { return log.contains("error") || log.contains("end"); }
    QStringList log;
    int bytes = 0;
};

const QByteArray kReply = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>updateType</key><integer>2</integer>
<key>updateApplCastURL</key><string>http://127.0.0.1/appcast.xml</string></dict></plist>)";

}  // namespace

TEST(HttpFormRequest, PostsTheFormAndParsesThePropertyList)
{
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    // The reply must be registered before execute(), since the request may reach the server as
    // soon as events are pumped.
    server.setReply("/cgi/details", {200, kReply, "text/xml"});
    QXHttpSoftwareRegistrator request(server.hostAndPort(), QStringLiteral("/cgi/details"));
    // The address was given without a scheme; for a loopback host the request adds plain http.
    EXPECT_EQ(request.url().toString(), server.url(QStringLiteral("/cgi/details")));
    // The count of 2 cuts the list short, so the third pair must not be sent. Blank, &, = and %
    // have to be escaped, or the server would split or decode the fields wrongly.
    request.setData({{"a b", "x&y=z"}, {"n", "%i 5"}, {"unused", "1"}}, 2);
    Events events;
    request.setObserver(&events);
    request.execute();
    // Running the event loop here lets the server and the request, both in this thread, make
    // progress.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return events.done(); }));
    EXPECT_EQ(events.log, (QStringList{"open", "end"}));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(testsupport::formFields(r.body),
              (QList<QPair<QString, QString>>{{"a b", "x&y=z"}, {"n", "%i 5"}}));
    // Starting at -1 shows that getResponse() really stored the 0.
    int status = -1;
    const auto reply = request.getResponse(&status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("updateType").toInt(), 2);
    EXPECT_EQ(request.rawResponse(), kReply);
}

TEST(HttpFormRequest, FailuresAndRefusedAddresses)
{
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    // The transfer itself succeeds, so the observer sees a normal end and only the status tells
    // that the reply could not be parsed.
    server.setReply("/bad", {200, QByteArray("\xff\xfe not a plist"), "text/plain"});
    // Ten bytes over the limit are enough to make the request give up with an error.
    server.setReply("/big", {200, QByteArray(QXHttpRequest::kMaxReplyBytes + 10, 'x'), "text/plain"});
    server.setReply("/err", {500, QByteArray("oops"), "text/plain"});

    // One failing request with its expected events and status. A refused address shows an error
    // without an open, because nothing was ever connected; an HTTP error comes after the open.
    struct Row {
        const char* name;
        QString host, path;
        QStringList events;
        int status;
    } rows[] = {
        {"unparsable reply", server.hostAndPort(), "/bad", {"open", "end"}, QXHttpStatusParseError},
        {"too large", server.hostAndPort(), "/big", {"open", "error"}, QXHttpStatusReplyTooLarge},
        {"http error", server.hostAndPort(), "/err", {"open", "error"}, QXHttpStatusHttpError},
        {"plain http elsewhere", "http://example.invalid", "/x", {"error"}, QXHttpStatusInvalidAddress},
        {"no host", "", "/x", {"error"}, QXHttpStatusInvalidAddress},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QXHttpSoftwareRegistrator request(row.host, row.path);
        Events events;
        request.setObserver(&events);
        request.execute();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return events.done(); }));
        // An event that is reported more than once counts once, at its first place, so the rows
        // fix the order but not the number of calls.
        events.log.removeDuplicates();
        EXPECT_EQ(events.log, row.events);
        EXPECT_EQ(request.getStatus(), row.status);
        // No row gives a property list, not even the one that ended normally.
        EXPECT_FALSE(request.getResponse());
    }
    // A secure address is kept for any host; loopback hosts without a scheme use plain http.
    EXPECT_EQ(QXHttpRequest(QStringLiteral("updates.example.org"), QStringLiteral("cgi/u")).url().toString(),
              QStringLiteral("https://updates.example.org/cgi/u"));
    EXPECT_EQ(QXHttpRequest(QStringLiteral("localhost:8080"), QStringLiteral("/u")).url().toString(),
              QStringLiteral("http://localhost:8080/u"));

    // A hop to plain http on a host that is not loopback (0.0.0.0 reaches this machine) is refused
    // before any connection there.
    server.setReply("/moved", {302, QByteArray(), "text/plain",
                               QStringLiteral("http://0.0.0.0:%1/landing").arg(server.port()).toUtf8()});
    // The landing page would give a valid reply, so following the redirect would show as a normal
    // end instead of an error.
    server.setReply("/landing", {200, kReply, "text/xml"});
    {
        // The server has already counted the requests of the rows above, so only the difference
        // matters.
        const qsizetype before = server.requests().size();
        QXHttpSoftwareRegistrator moved(server.hostAndPort(), QStringLiteral("/moved"));
        Events events;
        moved.setObserver(&events);
        moved.execute();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return events.done(); }));
        EXPECT_EQ(events.log, QStringList{"error"});
        EXPECT_EQ(moved.getStatus(), QXHttpStatusHttpError);
        // Only /moved itself was fetched; a second request would mean that the hop had been
        // followed.
        EXPECT_EQ(server.requests().size(), before + 1);
    }

    // The port is read while the server still listens. After close() nobody answers there, which
    // gives a transport error and not an HTTP one.
    const int port = server.port();
    server.close();
    QXHttpSoftwareRegistrator down(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("/x"));
    Events events;
    down.setObserver(&events);
    down.execute();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return events.done(); }));
    EXPECT_EQ(events.log, QStringList{"error"});
    EXPECT_EQ(down.getStatus(), QXHttpStatusTransportError);
}
