// journalctl's output is outside input: reading it and turning it into log lines must never crash.
#include "QXLogsFactory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QXJournalSource::Query q;
    q.fields = {QStringLiteral("COREDUMP_EXE"), QStringLiteral("COREDUMP_COMM")};
    q.maxChars = 4096;
    const auto entries = QXJournalSource::parseJournalJson(bytes, q);
    (void)QXLogsFactory::syslogLinesOf(entries);
    (void)QXLogsFactory::linesOf(entries);
    (void)QXLogsFactory::mergeByTime({QString::fromUtf8(bytes), QXLogsFactory::tailLines(QString::fromUtf8(bytes), 64)});
    return 0;
}
