// The logs of a support report, each from the journal where it has the log's lines, else from the
// log files this system writes: the daemon's lines (its unit, else "/var/log/qxnetmgr.log"),
// pppd's (else "/var/log/ppp.log", else the daemon's copy of this user's last connection), the
// system log of this boot (else the syslog file, else the product's own log files), and the
// console log (Corvilo's own log, else the user's journal).
// Each is cut to its last 262144 bytes or characters at a line start. Text is decoded leniently
// as UTF-8.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

constexpr std::size_t kSILogSizeCap = 262144;

struct QXJournalEntry {
    QDateTime time;
    QString identifier;
    QString message;
    QMap<QString, QString> fields = {};  // further fields asked for (COREDUMP_EXE, ...)
    QString pid = {};
};

// What the report asks of the journal. Entries come oldest first; a source may stop reading
// older entries once their messages exceed `maxChars`.
class QXJournalSource {
public:
    enum class Scope { System, CurrentUser, All };
    struct Query {
        Scope scope = Scope::System;
        bool thisBootOnly = false;
        QMap<QString, QString> matches;         // FIELD -> value, all must hold
        QList<QMap<QString, QString>> anyOf;    // and, when given, all of one of these
        QStringList fields;                     // further fields to return
        std::size_t maxChars = kSILogSizeCap;
    };
    virtual ~QXJournalSource() = default;
    virtual std::vector<QXJournalEntry> read(const Query& query) = 0;

    // Whether an entry with these fields is one the query asks for.
    static bool matches(const Query& query, const QMap<QString, QString>& fields);

    // journalctl (the program CORVILO_JOURNALCTL names, else "journalctl"); a run under a
    // temporary root reads only the root's "/var/log/journal". What the user may not read gives
    // nothing.
    static std::shared_ptr<QXJournalSource> systemJournal();
    // The program's arguments for a query.
    static QStringList journalctlArguments(const Query& query);
    // Entries of journalctl's JSON output (one object a line, newest first), oldest first;
    // lines that are no entry are left out. Reading stops once the messages exceed maxChars.
    static std::vector<QXJournalEntry> parseJournalJson(const QByteArray& output, const Query& query);
};

// One console line: "time  sender  text".
class QXConsoleLogMessage {
public:
    explicit QXConsoleLogMessage(const QXJournalEntry& entry);
    QString getTime() const { return m_msgDateTime; }
    QString getSender() const { return m_msgSender; }
    QString getMessage() const { return m_message; }
    QString description() const;

private:
    QString m_msgDateTime;
    QString m_msgSender;
    QString m_message;
};

class QXLogsFactory {
public:
    // The file's text, capped at a line start; nothing (logged) when it is missing or unreadable.
    static QString getLog(const QString& path);
    // The last `tailSize` bytes from the first line start among them (all of them when the
    // byte before is a line end).
    static QString getTailForFile(const QString& path, std::size_t tailSize);
    // Text cut to its last `cap` characters at a line start.
    static QString tailLines(const QString& text, std::size_t cap = kSILogSizeCap);
    // Lines that begin with a time stamp from several logs, in time order (stable).
    static QString mergeByTime(const QStringList& logs);

    // Corvilo's own log "<userLogDir>/corvilo.log", and pppd's "/var/log/ppp.log".
    static QString corviloLogFile();
    static QString pppLogFile();

    static QString qxnetmgrLog();
    static QString systemLog();
    // pppd's lines: the journal's, else "/var/log/ppp.log", else the daemon's log of this user's
    // last connection.
    static QString pppLog();
    static QString daemonPppLog();
    static QString consoleLog();

    // The journal the logs come from (tests set a source of fixed entries).
    static void setJournal(std::shared_ptr<QXJournalSource> journal);
    static std::shared_ptr<QXJournalSource> journal();

    // Journal entries as console lines ("time  identifier  text"), capped; nothing for none.
    static QString linesOf(const std::vector<QXJournalEntry>& entries);
    // Journal entries as syslog lines ("time identifier[pid]: text"), capped; nothing for none.
    static QString syslogLinesOf(const std::vector<QXJournalEntry>& entries);
};
