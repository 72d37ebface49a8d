// QXConfigProxyTool: hands the configurator's connection profile to the main application.
//
//   QXConfigProxyTool sendProfile   < 23 values, each ended by a NUL byte
//
// Exit status 0 when the main application took the profile; 1 when it refused it; 2 when no
// main application is on the session bus; 3 when the call failed; 4 for a bad invocation or input.
#include "QXConfigProxy/QXConfigProxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

#include <cstdio>
#include "corvilo/cmdline.h"

namespace {

enum Exit { Taken = 0, Refused = 1, NoService = 2, CallFailed = 3, BadInput = 4 };

void logLine(const QString& text)
{
    std::fprintf(stderr, "QXConfigProxyTool: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s sendProfile\n"
            "Hands the 23 profile values on standard input (each ended by NUL) to Corvilo.\n");
        code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args[1] != QLatin1String("sendProfile")) {
        logLine(QStringLiteral("usage: QXConfigProxyTool sendProfile (the 23 values on standard input, each ended by NUL)"));
        return BadInput;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        logLine(QStringLiteral("standard input cannot be read"));
        return BadInput;
    }
    // Up to one byte beyond the limit, so that an oversized input is refused, not cut.
    QByteArray input;
    while (input.size() <= qxconfigproxy::kMaxProfileInput) {
        const QByteArray chunk = in.read(qxconfigproxy::kMaxProfileInput + 1 - input.size());
        if (chunk.isEmpty()) break;
        input += chunk;
    }
    const qxconfigproxy::InputResult read = qxconfigproxy::readProfileInput(input);
    if (!read.texts) {
        logLine(read.error);
        return BadInput;
    }
    const qxconfigproxy::DecodeResult decoded = qxconfigproxy::decodeProfileTexts(*read.texts, true);
    if (!decoded.values) {
        logLine(decoded.error);
        return BadInput;
    }
    const qxconfigproxy::SendResult sent = qxconfigproxy::sendProfile(QDBusConnection::sessionBus(), *decoded.values);
    switch (sent.status) {
    case qxconfigproxy::SendResult::Accepted:
        return Taken;
    case qxconfigproxy::SendResult::Refused:
        logLine(QStringLiteral("the main application refused the profile"));
        return Refused;
    case qxconfigproxy::SendResult::NoService:
        logLine(QStringLiteral("the main application is not on the session bus"));
        return NoService;
    case qxconfigproxy::SendResult::CallFailed:
        logLine(QStringLiteral("the call failed: %1").arg(sent.error));
        return CallFailed;
    }
    return CallFailed;
}
