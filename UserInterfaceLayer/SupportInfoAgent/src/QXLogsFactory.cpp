#include "QXLogsFactory.h"

#include "corvilo/paths.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace {

std::mutex journalMutex;
std::shared_ptr<QXJournalSource> currentJournal;

QString decode(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

class SdJournal : public QXJournalSource {
public:
    std::vector<QXJournalEntry> read(const Query& query) override
    {
        std::vector<QXJournalEntry> out;
        sd_journal* j = nullptr;
        int flags = SD_JOURNAL_LOCAL_ONLY;
        if (query.scope == Scope::System)
            flags |= SD_JOURNAL_SYSTEM;
        else if (query.scope == Scope::CurrentUser)
            flags |= SD_JOURNAL_CURRENT_USER;
        if (sd_journal_open(&j, flags) < 0 || !j)
            return out;
        for (auto it = query.matches.begin(); it != query.matches.end(); ++it) {
            const QByteArray m = (it.key() + '=' + it.value()).toUtf8();
            sd_journal_add_match(j, m.constData(), size_t(m.size()));
        }
        if (query.thisBootOnly) {
            sd_id128_t boot;
            char text[SD_ID128_STRING_MAX];
            if (sd_id128_get_boot(&boot) >= 0) {
                const QByteArray m = QByteArray("_BOOT_ID=") + sd_id128_to_string(boot, text);
                sd_journal_add_match(j, m.constData(), size_t(m.size()));
            }
        }
        std::size_t chars = 0;
        sd_journal_seek_tail(j);
        while (chars <= query.maxChars && sd_journal_previous(j) > 0) {
            QXJournalEntry e;
            uint64_t usec = 0;
            if (sd_journal_get_realtime_usec(j, &usec) >= 0)
                e.time = QDateTime::fromMSecsSinceEpoch(qint64(usec / 1000));
            e.identifier = field(j, "SYSLOG_IDENTIFIER");
            if (e.identifier.isEmpty())
                e.identifier = field(j, "_COMM");
            e.message = field(j, "MESSAGE");
            for (const QString& name : query.fields)
                e.fields.insert(name, field(j, name.toUtf8().constData()));
            chars += std::size_t(e.message.size() + e.identifier.size()) + 24;
            out.push_back(std::move(e));
        }
        sd_journal_close(j);
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    static QString field(sd_journal* j, const char* name)
    {
        const void* data = nullptr;
        size_t length = 0;
        if (sd_journal_get_data(j, name, &data, &length) < 0)
            return QString();
        const QByteArray all(static_cast<const char*>(data), qsizetype(length));
        const qsizetype eq = all.indexOf('=');
        return eq < 0 ? QString() : decode(all.mid(eq + 1));
    }
};

}  // namespace

std::shared_ptr<QXJournalSource> QXJournalSource::systemJournal() { return std::make_shared<SdJournal>(); }

QXConsoleLogMessage::QXConsoleLogMessage(const QXJournalEntry& entry)
    : m_msgDateTime(QLocale::c().toString(entry.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
      m_msgSender(entry.identifier),
      m_message(entry.message)
{
}

QString QXConsoleLogMessage::description() const
{
    return QStringLiteral("%1  %2  %3").arg(m_msgDateTime, m_msgSender, m_message);
}

QString QXLogsFactory::getTailForFile(const QString& path, std::size_t tailSize)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("Error open log file '%1' for read").arg(path);
        return QString();
    }
    QString result;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        qWarning().noquote() << QStringLiteral("Error get statistics for log file '%1'. ERRNO=%2").arg(path).arg(errno);
    } else if (st.st_size < off_t(tailSize) || ::lseek(fd, st.st_size - off_t(tailSize), SEEK_SET) < 0) {
        qWarning().noquote() << QStringLiteral("Error seek in log file '%1'. ERRNO=%2").arg(path).arg(errno);
    } else {
        QByteArray buffer(qsizetype(tailSize), Qt::Uninitialized);
        std::size_t got = 0;
        while (got < tailSize) {
            const ssize_t n = ::read(fd, buffer.data() + got, tailSize - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (got < tailSize)
            qWarning().noquote() << QStringLiteral("Error read fragment from the log file '%1'").arg(path);
        else
            result = decode(buffer);
    }
    ::close(fd);
    return result;
}

QString QXLogsFactory::getLog(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning().noquote() << QStringLiteral("Support Info Agent Warning: Log file does not exists: %1").arg(path);
        return QString();
    }
    if (!info.isFile()) {
        qWarning().noquote() << QStringLiteral("Support Info Agent Error: Error get size of log file: %1").arg(path);
        return QString();
    }
    const auto size = std::size_t(info.size());
    if (size > kSILogSizeCap)
        return getTailForFile(path, kSILogSizeCap);
    return getTailForFile(path, size);
}

void QXLogsFactory::setJournal(std::shared_ptr<QXJournalSource> journal)
{
    std::lock_guard lock(journalMutex);
    currentJournal = std::move(journal);
}

std::shared_ptr<QXJournalSource> QXLogsFactory::journal()
{
    std::lock_guard lock(journalMutex);
    if (!currentJournal)
        currentJournal = QXJournalSource::systemJournal();
    return currentJournal;
}

QString QXLogsFactory::linesOf(const std::vector<QXJournalEntry>& entries)
{
    if (entries.empty())
        return QString();
    QString text;
    for (const auto& e : entries)
        text += QXConsoleLogMessage(e).description() + '\n';
    if (std::size_t(text.size()) > kSILogSizeCap)
        text = text.right(qsizetype(kSILogSizeCap));
    return text;
}

QString QXLogsFactory::qxnetmgrLog() { return getLog(corvilo::paths::daemonLogFile()); }

QString QXLogsFactory::systemLog()
{
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::System;
    q.thisBootOnly = true;
    return linesOf(journal()->read(q));
}

QString QXLogsFactory::pppLog()
{
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::System;
    q.thisBootOnly = true;
    q.matches.insert(QStringLiteral("SYSLOG_IDENTIFIER"), QStringLiteral("pppd"));
    return linesOf(journal()->read(q));
}

QString QXLogsFactory::consoleLog()
{
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::CurrentUser;
    return linesOf(journal()->read(q));
}
