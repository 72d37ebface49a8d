// Shared pieces of the agent's tests: a private root with the user's folders, fixed journal
// entries, and report trees written as property lists.
#pragma once

#include "QXLogsFactory.h"

#include "corvilo/plist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class FixedJournal : public QXJournalSource {
public:
    std::vector<QXJournalEntry> entries;
    std::vector<Query> queries;
    std::vector<QXJournalEntry> read(const Query& q) override
    {
        queries.push_back(q);
        std::vector<QXJournalEntry> out;
        for (const auto& e : entries) {
            if (matches(q, e.fields))
                out.push_back(e);
        }
        return out;
    }
};

// A temporary root for the user's files (store, documents, cache, config).
class AgentRoot {
public:
    AgentRoot()
    {
        EXPECT_TRUE(dir.isValid());
        qputenv("CORVILO_ROOT", QFile::encodeName(dir.path()));
        qputenv("HOME", QFile::encodeName(dir.path() + "/home"));
        // The system's own paths put these under the root.
        qputenv("XDG_DATA_HOME", "/home/.local/share");
        qputenv("XDG_CONFIG_HOME", "/home/.config");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/home/.cache"));
        QDir().mkpath(dir.path() + "/home/Documents");
    }
    ~AgentRoot() { qunsetenv("CORVILO_ROOT"); }
    QString path(const QString& rel) const { return dir.path() + '/' + rel; }
    QTemporaryDir dir;
};

inline QVariantList leaf(const QString& getter, const QVariant& content = QStringLiteral("No Information"))
{
    return QVariantList{getter, content};
}
