// The logs of a support report: log files cut to their last 262144 bytes, and the journal
// (system log of this boot, pppd's entries, the user's own journal) as "time  identifier  text"
// lines cut to their last 262144 characters. Text is decoded leniently as UTF-8.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

constexpr std::size_t kSILogSizeCap = 262144;

struct QXJournalEntry {
    QDateTime time;
    QString identifier;
    QString message;
    QMap<QString, QString> fields;  // further fields asked for (COREDUMP_EXE, ...)
};

// What the report asks of the journal. Entries come oldest first; a source may stop reading
// older entries once their messages exceed `maxChars`.
class QXJournalSource {
public:
    enum class Scope { System, CurrentUser, All };
    struct Query {
        Scope scope = Scope::System;
        bool thisBootOnly = false;
        QMap<QString, QString> matches;  // FIELD -> value, all must hold
        QStringList fields;              // further fields to return
        std::size_t maxChars = kSILogSizeCap;
    };
    virtual ~QXJournalSource() = default;
    virtual std::vector<QXJournalEntry> read(const Query& query) = 0;

    // sd-journal; what the user may not read gives nothing.
    static std::shared_ptr<QXJournalSource> systemJournal();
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
    // The file's text, capped; nothing (logged) when it is missing or unreadable.
    static QString getLog(const QString& path);
    static QString getTailForFile(const QString& path, std::size_t tailSize);

    static QString qxnetmgrLog();
    static QString systemLog();
    static QString pppLog();
    static QString consoleLog();

    // The journal the logs come from (tests set a source of fixed entries).
    static void setJournal(std::shared_ptr<QXJournalSource> journal);
    static std::shared_ptr<QXJournalSource> journal();

    // Journal entries as console lines, capped to the last 262144 characters; nothing for none.
    static QString linesOf(const std::vector<QXJournalEntry>& entries);
};
