// qxProfileSender: sends a connection profile, or an error report, to the running main
// application for testing.
//
//   qxProfileSender sendProfile value1 ... value23
//   qxProfileSender sendError code description
//
// The password (value 6) and the PIN (value 20) given as "-" are read from standard input, one
// line each in that order.
#include "QXConfigProxy/QXConfigProxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>
#include "corvilo/cmdline.h"

namespace {

// Takes a function name and its values from the command line, passes them to qxconfigproxy on the
// session bus and turns the outcome into an exit status. main chooses sendError or sendProfile;
// each checks its argument count before it touches the bus and leaves the result to reportSend.
// Messages go to standard error through logLine. Missing arguments, a missing line of input,
// values that do not decode and a failed call all end with this status.
constexpr int kFailure = 255;

void logLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The line of standard input for a value given as "-", or the literal value with a warning.
bool secretValue(QString& value, const char* what)
{
    // A value other than "-" is used as it stands, with a warning unless it is empty.
    if (value != QLatin1String("-")) {
        if (!value.isEmpty())
            logLine(QStringLiteral("Warning: the %1 on the command line can be read by other local users; "
                                   "give \"-\" and write it on standard input.")
                        .arg(QLatin1String(what)));
        return true;
    }
    std::string line;
    // Takes one line per call, so the order of the calls decides which line is which. An empty
    // line is accepted as an empty value; only the end of the input fails.
    if (!std::getline(std::cin, line)) {
        logLine(QStringLiteral("Error: the %1 was to come on standard input, which has no line for it.")
                    .arg(QLatin1String(what)));
        return false;
    }
    // Input with CR LF line ends would otherwise leave the CR as part of the password or PIN.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    value = QString::fromLocal8Bit(line);
    return true;
}

int reportSend(const qxconfigproxy::SendResult& result)
{
    // The status tells whether the call failed, not whether the profile was taken: a refusal, and
    // even an absent service, also give 0. A script has to read the messages to tell them apart.
    switch (result.status) {
    case qxconfigproxy::SendResult::NoService:
        logLine(QStringLiteral("couldn't connect with server\n"));
        return 0;
    case qxconfigproxy::SendResult::CallFailed:
        logLine(QStringLiteral("Connected with server\n"));
        logLine(QStringLiteral("Error: the call failed: %1").arg(result.error));
        return kFailure;
    case qxconfigproxy::SendResult::Refused:
    case qxconfigproxy::SendResult::Accepted:
        logLine(QStringLiteral("Connected with server\n"));
        return 0;
    }
    // Reached only if status holds none of the values above.
    return kFailure;
}

int sendError(const QStringList& args)
{
    logLine(QStringLiteral("sendError called...."));
    // The program and function names come first, so the code is args[2] and the description
    // args[3].
    if (args.size() < 4) {
        logLine(QStringLiteral("Error: sendError needs an error code and a description."));
        return kFailure;
    }
    const quint32 code = qxconfigproxy::decimalNumber(args[2]);
    logLine(QStringLiteral("sendError: %1 withDescription: %2").arg(code).arg(args[3]));
    return reportSend(qxconfigproxy::sendLastErrorCode(QDBusConnection::sessionBus(), code, args[3]));
}

int sendProfile(const QStringList& args)
{
    logLine(QStringLiteral("sendProfile called...."));
    // Surplus arguments are no error; mid below takes just the profile's values.
    if (args.size() < 2 + qxconfigproxy::kProfileValueCount) {
        logLine(QStringLiteral("Not ennough parameter for sendProfile call!"));
        return kFailure;
    }
    // Value n stands at args[n + 1], so this is value 2, and the next two lines show values 8 and
    // 11.
    logLine(QStringLiteral("ProviderName <%1>").arg(args[3]));
    logLine(QStringLiteral("dialNumber <%1>").arg(args[9]));
    logLine(QStringLiteral("MODEMNAME <%1>").arg(args[12]));
    QStringList texts = args.mid(2, qxconfigproxy::kProfileValueCount);
    // The list counts from zero: value 6 is texts[5] and value 20 is texts[19]. The password is
    // read first, and if its line is missing the PIN is not asked for.
    if (!secretValue(texts[5], "password") || !secretValue(texts[19], "PIN")) return kFailure;
    const qxconfigproxy::DecodeResult decoded = qxconfigproxy::decodeProfileTexts(texts);
    if (!decoded.values) {
        logLine(QStringLiteral("Error: %1.").arg(decoded.error));
        return kFailure;
    }
    return reportSend(qxconfigproxy::sendProfile(QDBusConnection::sessionBus(), *decoded.values));
}

}  // namespace

int main(int argc, char** argv)
{
    // A result of 0 or more means that a standard option was answered and is the exit status; a
    // negative one lets the program go on.
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s sendProfile VALUE...\n"
            "       %s sendError CODE DESCRIPTION\n"
            "Hands a connection profile, or the configurator's error, to the running Corvilo.\n");
        code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    logLine(QStringLiteral(">Sending profile parameters to the profile server(CVL)..."));
    if (args.size() < 2) {
        logLine(QStringLiteral("Error: Not enough parameters min 2!"));
        return kFailure;
    }
    logLine(QStringLiteral("Functionname: %1").arg(args[1]));
    if (args[1] == QLatin1String("sendError")) return sendError(args);
    if (args[1] == QLatin1String("sendProfile")) return sendProfile(args);
    logLine(QStringLiteral("Ungultiger Aufruf."));
    return kFailure;
}
