// Answer lines per second that the serial I/O engine delivers (read on its thread, split and
// posted on the main thread) from the modem simulator's pseudo-terminal, beside the line rate that
// the port's speed allows a real serial link (10 bits a byte on the wire).
//
//   build/bench/serial/serial_bench
//
// Each iteration sends one command whose answer is kLines lines of kLineLength characters and
// waits for its final "ok"; every line must arrive whole and in order, or the run fails.
#include "SerialIOEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <modemsim/fixture.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kLines = 2000;
constexpr int kLineLength = 40;  // characters before CR LF

QString burstLine(int i)
{
    return QStringLiteral("+BURST: %1").arg(i, kLineLength - 8, 10, QLatin1Char('0'));
}

std::string scenarioJson()
{
    QJsonArray reply;
    for (int i = 0; i < kLines; ++i)
        reply.append(burstLine(i));
    QJsonObject s{{"name", "burst"},
                  {"ports", QJsonArray{QJsonObject{{"name", "modem"}, {"role", "at"}, {"link", "ttyUSB0"}}}},
                  {"defaults", QJsonObject{{"echo", false}}},
                  {"vendor", QJsonArray{QJsonObject{{"command", "+BURST"}, {"reply", reply}}}}};
    return QJsonDocument(s).toJson(QJsonDocument::Compact).toStdString();
}

// Baud of the port as its terminal settings give it.
double portBaud(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &t) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        return 0;
    switch (cfgetospeed(&t)) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

void engineLines(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "serial_bench";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    QDir().mkpath(root.path() + "/dev");
    modemsim::Sim sim;
    sim.setLinkDir((root.path() + "/dev").toStdString());
    if (!sim.startJson(scenarioJson())) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    corvilo::serial::PortOwner owner(QStringLiteral("device detection"));
    auto engine = SerialIOEngine::engineForDeviceWithName("ttyUSB0", owner);
    if (!engine->isOK() || !engine->start()) {
        state.SkipWithError("cannot open the simulator's port");
        return;
    }
    int64_t lines = 0;
    int next = 0;  // the burst line expected next
    QString fault;
    bool done = false;
    QObject::connect(engine.get(), &SerialIOEngine::notification, [&](const QString&, const QVariantMap& info) {
        const QString line = info.value(kSerialIOEngineResponseKey).toString();
        if (line == QLatin1String("ok")) {
            if (next != kLines && fault.isEmpty())
                fault = QStringLiteral("ok after %1 of %2 lines").arg(next).arg(kLines);
            done = true;
            return;
        }
        ++lines;
        if (fault.isEmpty() && (next >= kLines || line != burstLine(next)))
            fault = QStringLiteral("line %1 arrived as \"%2\"").arg(next).arg(line);
        ++next;
    });
    QElapsedTimer total;
    total.start();
    for (auto _ : state) {
        done = false;
        next = 0;
        engine->attention(QStringLiteral("AT+BURST"));
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done) {
            state.SkipWithError("no final ok within 30 s");
            break;
        }
        if (!fault.isEmpty()) {
            state.SkipWithError(fault.toStdString().c_str());
            break;
        }
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    engine->stop();
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(lines * (kLineLength + 2));
    const double baud = portBaud(sim.path("modem"));
    const double linkLinesPerSecond = baud / 10.0 / (kLineLength + 2);
    state.counters["port_baud"] = baud;
    state.counters["link_lines_per_s"] = linkLinesPerSecond;
    state.counters["times_link_rate"] = linkLinesPerSecond > 0 && seconds > 0 ? double(lines) / seconds / linkLinesPerSecond : 0;
    ::unsetenv("CORVILO_ROOT");
}

}  // namespace

BENCHMARK(engineLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
