// The kit's AT channel on a pseudo-terminal: raw serial buffers of real modems (shared test data)
// written as the reply to one command.
#include "../src/AtPort.h"

#include "testsupport/testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

using namespace qxgsm;

namespace {

// A pseudo-terminal whose far end answers the next command line with fixed bytes.
class FakeModem {
public:
    FakeModem()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_node = QString::fromLocal8Bit(name);
    }
    ~FakeModem()
    {
        if (m_answer.joinable())
            m_answer.join();
        for (int fd : {m_master, m_slave})
            if (fd >= 0)
                ::close(fd);
    }
    QString node() const { return m_node; }

    // Once a whole command line ("...\r") has arrived, writes `bytes`.
    void answerNextCommand(QByteArray bytes)
    {
        m_answer = std::thread([this, bytes = std::move(bytes)] {
            QByteArray got;
            while (!got.contains('\r')) {
                pollfd p{m_master, POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0)
                    return;
                char c[256];
                const ssize_t n = ::read(m_master, c, sizeof c);
                if (n <= 0)
                    return;
                got.append(c, n);
            }
            (void)!::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size()));
        });
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_node;
    std::thread m_answer;
};

std::string caseName(int index, const QJsonObject& row)
{
    return "at-line-parsing.json case " + std::to_string(index) + ": " +
           QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
}

QStringList nonEmptyLines(const QString& text)
{
    QStringList out;
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

AtPort::Reply exchange(const QString& command, const QByteArray& answer, int timeoutMs)
{
    FakeModem modem;
    // The modem as ttyUSB0 of a temporary system root, claimed as the kit claims it.
    QTemporaryDir root;
    struct Root {
        explicit Root(const QString& path) { ::setenv("CORVILO_ROOT", path.toLocal8Bit().constData(), 1); }
        ~Root() { ::unsetenv("CORVILO_ROOT"); }
    } inRoot(root.path());
    QDir().mkpath(root.path() + "/dev");
    QFile::link(modem.node(), root.path() + "/dev/ttyUSB0");
    corvilo::serial::PortOwner kit(QStringLiteral("device kit"));
    corvilo::serial::PortClaim claim = corvilo::serial::PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    AtPort port;
    int error = 0;
    EXPECT_TRUE(port.open(claim, &error)) << error;
    modem.answerNextCommand(answer);
    return port.command(command, timeoutMs);
}

}  // namespace

// Final results: a found one ends the command at once (OK or an error); without one the command
// waits for its time-out. Echo cases: the text before the first CR LF (when the buffer does not
// start with a line end) is the echo of the command sent, and the lines after it reach the reply.
TEST(AtChannel, RealSerialBuffersOfTheSharedTestData)
{
    const QJsonArray all = testsupport::testdataArray(QStringLiteral("at-line-parsing.json"));
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject row = all[i].toObject();
        const std::string where = caseName(i, row);
        const QString kind = row.value("kind").toString();
        const QByteArray input = row.value("input").toString().toLatin1();
        const QJsonObject exp = row.value("expected").toObject();
        if (kind == "final-result") {
            if (!exp.value("final_response_found").isBool() || !exp.value("is_error").isBool()) {
                ADD_FAILURE() << "no final_response_found and is_error: " << where;
                continue;
            }
            const bool found = exp.value("final_response_found").toBool();
            const AtPort::Reply r = exchange(QStringLiteral("AT"), input, found ? 5000 : 300);
            if (!found) {
                EXPECT_EQ(r.status, AtPort::Status::Timeout) << where;
                EXPECT_TRUE(r.final.isEmpty()) << where;
            } else {
                EXPECT_EQ(r.status, exp.value("is_error").toBool() ? AtPort::Status::Error : AtPort::Status::Ok) << where;
                EXPECT_EQ(r.final, nonEmptyLines(QString::fromLatin1(input)).value(r.lines.size())) << where;
            }
        } else if (kind == "echo-removal") {
            if (!exp.value("without_echo").isString()) {
                ADD_FAILURE() << "no without_echo: " << where;
                continue;
            }
            // A buffer that starts with a line end has no echo.
            const qsizetype crlf = input.indexOf("\r\n");
            const bool echoed = crlf > 0 && input[0] != '\r' && input[0] != '\n';
            const QString command = echoed ? QString::fromLatin1(input.left(crlf)) : QStringLiteral("AT");
            const AtPort::Reply r = exchange(command, input + "\r\nOK\r\n", 5000);
            QStringList got = r.lines;
            if (r.final != QLatin1String("OK"))
                got << r.final;  // a final result inside the text ends the command there
            EXPECT_EQ(got, nonEmptyLines(exp.value("without_echo").toString())) << where;
        } else {
            ADD_FAILURE() << "a kind this test has no rule for: " << where;
        }
    }
}

TEST(AtChannel, AVendorModemErrorWithACodeEndsTheCommand)
{
    const AtPort::Reply r = exchange(QStringLiteral("AT+CGDCONT?"), "\r\nMODEM ERROR: 5\r\n", 5000);
    EXPECT_EQ(r.status, AtPort::Status::Error);
    EXPECT_EQ(r.final, QStringLiteral("MODEM ERROR: 5"));
    for (const char* line : {"MODEM ERROR: 5", "MODEM ERROR:12", "modem error: 5"})
        EXPECT_EQ(at::finalResult(QString::fromLatin1(line)), at::Final::Error) << line;
    for (const char* line : {"MODEM ERROR:", "MODEM ERROR: x", "MODEM ERROR: 5a", "MODEM ERRORS: 5"})
        EXPECT_EQ(at::finalResult(QString::fromLatin1(line)), at::Final::None) << line;
}
