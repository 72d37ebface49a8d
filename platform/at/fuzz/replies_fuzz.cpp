// Modem reply bytes through every reader and each of its readings.
#include "corvilo/at/replies.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

// libFuzzer calls this once per generated input. The results are thrown away, since a run is
// judged by crashes, hangs and sanitizer reports and not by the values read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvilo::at;
    // Latin-1 turns each byte into one character, so no input is rejected and control characters
    // arrive unchanged.
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    // A CR LF pair leaves an empty line between its two halves. The list holds at least one entry
    // even for empty input, which lines.first() below relies on.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")));
    (void)finalResult(text, FinalScan::BufferEnd);
    (void)finalResult(text, FinalScan::Anywhere);
    // The start offset comes from the input length, 9 bytes giving 2, so a failing input
    // reproduces with the same offset.
    for (OkSearch s : {OkSearch::First, OkSearch::Closing}) {
        (void)okAt(text, s, qsizetype(size % 7));
        (void)lineBeforeOk(text, s);
    }
    (void)operatorAnswerLine(text);
    for (NetworkEntries e : {NetworkEntries::BeforeRanges, NetworkEntries::All})
        (void)networkEntries(text, e);
    (void)signalText(text);
    for (CombinedReading r : {CombinedReading::Lines, CombinedReading::Values})
        (void)combinedAnswer(text, r);
    (void)infoText(text, QStringLiteral("+COPS"), PrefixMatch::Anywhere);
    (void)leadingNumber(text);
    (void)removeEcho(text);
    (void)operatorAnswer(text);
    (void)automaticOperatorId(text);
    (void)registrationStat(lines);
    (void)operatorInfo(lines);
    (void)signalQuality(lines);
    (void)pinState(lines);
    (void)imsi(lines);
    (void)identity(lines);
    for (const QString& l : lines) {
        (void)finalResult(l);
        (void)finalResult(l, FinalScan::ExactLine);
        (void)cmeErrorCode(l);
        (void)cmsErrorCode(l);
        (void)isEcho(l, lines.first());
        (void)isEcho(l, lines.first(), EchoMatch::Exact);
        for (FieldSplit s : {FieldSplit::Quoted, FieldSplit::Plain, FieldSplit::Raw})
            (void)splitFields(l, s);
        (void)infoText(l, QStringLiteral("+CGREG"), PrefixMatch::Verbatim);
        (void)operatorInLine(l, OperatorReading::Plain);
        (void)operatorInLine(l, OperatorReading::Anywhere);
        (void)operatorInLine(l, OperatorReading::Tail);
        (void)networkList(l);
        (void)memoryLists(l);
        for (MemoryReading r : {MemoryReading::Named, MemoryReading::QuotedNames, MemoryReading::Counts})
            (void)memoryUsage(l, r);
    }
    // Zero is the normal return value libFuzzer expects.
    return 0;
}
