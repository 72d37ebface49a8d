/*
 * Interprets the text and bytes a modem sends back and builds two kinds of outgoing command. Raw
 * input goes first to validateReply, which strips interleaved notices from the caller's buffer and
 * says whether the reply is finished; the parse functions then pick their value out of a reply by
 * its position between line breaks or quotes. A constant table of device families steers memory
 * selection and the framing of data commands. No call leaves changeable state here: progress lives
 * in the caller's buffer, lgInit flag and dot counter.
 */
#include "smskit/atreplies.h"

#include "smskit/Constants.h"

#include "corvilo/at/replies.h"

#include <QStringList>

namespace smskit {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

// Cuts complete lines starting with ^ out of the caller's buffer before looking for a final
// result. With "\r\n^A:9\r\n\r\nOK\r\n", start is 0 and end is 6, so 8 characters go and
// "\r\nOK\r\n" is left.
ReplyCheck validateReply(QString& buffer)
{
    static const QString caret = QStringLiteral("\r\n^");
    for (;;) {
        const qsizetype start = buffer.indexOf(caret);
        if (start < 0)
            break;
        // Searching from start + 3 passes the line's own opening break, which would otherwise be
        // found as its end.
        const qsizetype end = buffer.indexOf(kCrLf, start + 3);
        // A notice that has not fully arrived stays in the buffer, to be removed by a later call
        // once its end is there.
        if (end < 0)
            break;
        buffer.remove(start, end + 2 - start);
    }
    switch (corvilo::at::finalResult(buffer, corvilo::at::FinalScan::BufferEnd)) {
    case corvilo::at::Final::None: break;
    case corvilo::at::Final::Ok: return ReplyCheck::Complete;
    default: return ReplyCheck::Error;
    }
    if (buffer.contains(QStringLiteral("\r\n>")) || buffer.endsWith(QStringLiteral("> ")))
        return ReplyCheck::Prompt;
    return ReplyCheck::Incomplete;
}

// "\r\n123\r\n\r\nOK\r\n" splits into five parts with the number second; without the last break
// there are four. Any other count gives an empty string.
QString parseImsi(const QString& reply)
{
    const QStringList parts = reply.split(kCrLf);
    if (parts.size() != 4 && parts.size() != 5)
        return QStringLiteral("");
    QString line = parts.at(1);
    if (line.endsWith(u'\r'))
        line.truncate(line.indexOf(u'\r'));
    // A line of two words is taken as prefix and value, so "+CIMI: 123" gives "123".
    const QStringList words = line.split(u' ');
    return words.size() == 2 ? words.at(1) : line;
}

// The number is the text between the first two quotes. Type 145 marks an international number, so
// "49123",145 becomes +49123, while a number that already has its plus is returned unchanged.
std::optional<QString> parseSmscAddress(const QString& reply)
{
    const QStringList parts = reply.split(u'"');
    if (parts.size() < 3)
        return std::nullopt;
    const QString& number = parts.at(1);
    if (number.startsWith(u'+'))
        return number;
    if (parts.at(2).startsWith(QStringLiteral(",145")))
        return u'+' + number;
    return number;
}

std::optional<QString> parsePduMemories(const QString& reply, const QString& family)
{
    const QStringList parts = reply.split(kCrLf);
    if (parts.size() != 4 && parts.size() != 5)
        return std::nullopt;
    QStringList lists = corvilo::at::memoryLists(parts.at(1));
    const DeviceFamily* f = deviceFamily(family);
    // Such a family reports no third list, so the second one also serves for the third memory.
    if (lists.size() == 2 && f && f->twoMemoryLists)
        lists.append(lists.at(1));
    if (lists.size() != 3)
        return std::nullopt;
    // The order of names is the order of preference: a list holding both ME and MT yields ME. SM
    // is the fallback and is not looked up in the list.
    auto pick = [](const QString& list, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (list.contains(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        return QStringLiteral("SM");
    };
    const QString first = pick(lists.at(0), {"ME", "MT"});
    const QString second = pick(lists.at(1), {"ME", "MT", "DM"});
    const QString third = pick(lists.at(2), {"ME", "IM", "MT"});
    return QStringLiteral("AT+CPMS=\"%1\",\"%2\",\"%3\"\r").arg(first, second, third);
}

const QList<DeviceFamily>& deviceFamilies()
{
    static const QList<DeviceFamily> families = {
        {"hv", nullptr, false, LgFraming::None, false, false},
        {"ardeno", "ATE0_OSSYS=0\r", false, LgFraming::None, false, false},
        {"lg", nullptr, false, LgFraming::Lg, true, false},
        {"lg2", nullptr, true, LgFraming::Lg2, true, false},
        {"lg3", nullptr, false, LgFraming::Lg3, true, false},
        {"samsung", nullptr, false, LgFraming::None, false, true},
        {"motorola", nullptr, false, LgFraming::None, false, false},
        {"nokia", nullptr, false, LgFraming::None, false, false},
        {"siemens", nullptr, false, LgFraming::None, false, false},
    };
    return families;
}

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays valid
// and must not be deleted; unknown codes give null.
const DeviceFamily* deviceFamily(const QString& code)
{
    for (const DeviceFamily& f : deviceFamilies()) {
        if (code == QLatin1String(f.code))
            return &f;
    }
    return nullptr;
}

// Families whose code starts with "lg" get their data wrapped in 0xFF and 0x7E, except for one
// call after lgInit is set, which drops the first byte instead and clears the flag. lgInit may be
// null.
QByteArray frameDataCommand(const QByteArray& data, const QString& family, bool* lgInit)
{
    QByteArray d = data;
    if (!family.startsWith(QStringLiteral("lg")))
        return d;
    if (lgInit && *lgInit) {
        *lgInit = false;
        if (!d.isEmpty())
            d.remove(0, 1);
    } else {
        d.prepend(char(0xFF));
        d.append(char(0x7E));
    }
    const DeviceFamily* f = deviceFamily(family);
    // An "lg" code that is not in the table is framed without a header.
    const LgFraming framing = f ? f->framing : LgFraming::Lg;
    if (framing == LgFraming::Lg2 || framing == LgFraming::Lg3) {
        // Taken after the wrapping, so both lengths include the marker bytes. Ten data bytes make
        // 12; the header then carries 18, the whole frame, and 15, the count from its fourth byte
        // on, high byte first.
        const int length = static_cast<int>(d.size());
        const bool two = framing == LgFraming::Lg2;
        QByteArray header;
        header.append(char(two ? 0x83 : 0x82));
        header.append(char(((length + 6) >> 8) & 0xFF));
        header.append(char((length + 6) & 0xFF));
        header.append(char(two ? 0x70 : 0x49));
        header.append(char(((length + 3) >> 8) & 0xFF));
        header.append(char((length + 3) & 0xFF));
        d.prepend(header);
    }
    return d;
}

bool islgDisconnect(const QByteArray& reply)
{
    // The explicit length is needed because the sequence contains zero bytes, at which a plain C
    // string would end.
    static const QByteArray disconnect("\xFF\x7D\xDF\x00\xF2\x00\x00\x00\x08\x00\x7E", 11);
    return reply == disconnect;
}

bool isLgPortBusy(const QByteArray& reply)
{
    return reply == QByteArray("\xC0\x00\x03", 3);
}

int searchEndSign(char sign, const QByteArray& buffer)
{
    return static_cast<int>(buffer.indexOf(sign));
}

// Cuts after the first 0x7E, provided it lies beyond the first six bytes and is not already last.
// If the first one comes earlier, the data is returned whole.
QByteArray trimToEndSign(const QByteArray& data)
{
    const int end = searchEndSign(char(0x7E), data);
    if (end > 5 && end < data.size() - 1)
        return data.left(end + 1);
    return data;
}

QByteArray stripLgHeader(const QByteArray& data)
{
    // Six is the length of the header frameDataCommand adds, so the 0xFF start marker follows it.
    // The cast matters where char is signed, as 0xFF would then compare as -1.
    if (data.size() > 6 && static_cast<unsigned char>(data.at(6)) == 0xFF)
        return data.mid(6);
    return data;
}

QString lockNameForPath(const QString& path)
{
    return path.section(u'/', -1);
}

// Only event 3 uses counter, which must not be null then. Unknown events give no text.
std::optional<QString> initStateText(int event, int previousEvent, int* counter)
{
    switch (event) {
    case 1:
        return localizedText("kQXGsmEventInitializingDevice");
    case 3: {
        int dots = 1;
        if (previousEvent != 3) {
            *counter = 1;
        } else if (*counter <= 9) {
            // Repeated events show 1, 1, 2 and so on up to 9 dots, then start again at 1: the
            // first event displays one dot without advancing the counter.
            dots = *counter;
            ++*counter;
        } else {
            *counter = 1;
        }
        return localizedText("kQXGsmEventSearchingNetwork") + QString(dots, u'.');
    }
    case 5:
        return localizedText("kQXGsmEventAtHome");
    case 7:
        return localizedText("kQXGsmEventTaskFinished");
    case 14:
        return localizedText("kQXGsmEventSimCardAccess");
    default:
        return std::nullopt;
    }
}

}  // namespace smskit
