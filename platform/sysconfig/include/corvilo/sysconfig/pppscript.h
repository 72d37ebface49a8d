// The modem connect script: a modem dialogue of send and expect lines, read as data (never run
// by a shell) and played on the modem's tty by the dialer and by the simulated PPP backend.
//
//   # a comment
//   timeout 20            reply time-out in seconds for the expects that follow (1..120)
//   abort BUSY            a reply line holding this text ends the dialogue as failed
//   send AT+CGDCONT=1,"IP","internet"
//   expect OK
//   send ATD\T            \T stands for the dial number
//   expect CONNECT
//
// "ERROR", "+CME ERROR", "NO CARRIER", "BUSY", "NO DIALTONE" and "NO ANSWER" always abort.
#pragma once

#include "corvilo/sysconfig/pppcontroller.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace corvilo::sysconfig {

struct ModemScriptStep {
    enum Kind { Send, Expect, Timeout, Abort } kind = Send;
    QByteArray text;
    int seconds = 0;
};

class ModemScript {
public:
    static constexpr qsizetype kMaxSize = 16 * 1024;
    static constexpr int kMaxSteps = 64;
    static constexpr qsizetype kMaxLine = 512;

    // Parses a script; nullopt (with error) when it is too large, has an unknown directive, a
    // control character or a value out of range.
    static std::optional<ModemScript> parse(const QByteArray& text, QString* error = nullptr);
    // "AT", OK, "ATD\T", CONNECT.
    static ModemScript defaultScript();

    const std::vector<ModemScriptStep>& steps() const { return m_steps; }

private:
    std::vector<ModemScriptStep> m_steps;
};

// A dial number: digits, "*", "#", "+", ",", "p", "w", 1 to 40 characters.
bool isValidDialNumber(const QString& number);

// Plays a script: fed the modem's bytes and the time, it tells what to write and when it ends.
class ModemDialogue {
public:
    enum class Result { Running, Connected, Failed };
    static constexpr int kDefaultTimeoutSeconds = 20;

    ModemDialogue(ModemScript script, QByteArray dialNumber);
    ModemDialogue(const ModemDialogue&) = delete;
    ModemDialogue& operator=(const ModemDialogue&) = delete;

    // The bytes to write at the start.
    QByteArray begin(qint64 nowMs);
    // Bytes from the modem; returns the bytes to write next.
    QByteArray feed(const QByteArray& bytes, qint64 nowMs);
    // The clock moved on; returns the bytes to write next.
    QByteArray tick(qint64 nowMs);

    Result result() const { return m_result; }
    PppCause cause() const { return m_cause; }
    // When tick() must be called next (-1: nothing pending).
    qint64 deadline() const { return m_result == Result::Running ? m_deadline : -1; }
    QString failure() const { return m_failure; }

private:
    QByteArray advance(qint64 nowMs);
    void fail(PppCause cause, const QString& text);

    ModemScript m_script;
    QByteArray m_number;
    size_t m_next = 0;
    int m_timeoutSeconds = kDefaultTimeoutSeconds;
    QList<QByteArray> m_aborts;
    const ModemScriptStep* m_waiting = nullptr;
    QByteArray m_line;
    qint64 m_deadline = -1;
    Result m_result = Result::Running;
    PppCause m_cause = PppCause::None;
    QString m_failure;
};

}  // namespace corvilo::sysconfig
