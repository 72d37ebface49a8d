/*
 * Implements the plain device object, its device table and the holder of the current object.
 * Replies are read by pattern for the IMSI, IMEI and operator code, while the firmware, maker and
 * model reply is walked backwards from its closing OK into the GlobalsAndUtils texts.
 * klRoamingPhone leaves the cutting of a combined reply to corvilo::at::combinedAnswer() and only
 * decides how its parts reach the caller. Devices() creates the shared context on first use, and
 * resetDevices() replaces it.
 */
#include "cvl/klphone.h"

#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

#include <QHash>
#include <QRegularExpression>

namespace cvl {
namespace {

// Upper-case key to index in kDeviceIds.
const QHash<QString, int>& keyIndex()
{
    // Built once, on the first lookup. Lookups must use toUpper() as well, or a key in lower case
    // is not found.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (std::size_t i = 0; i < kDeviceIds.size(); ++i)
            h.insert(QString::fromLatin1(kDeviceIds[i].key.data(), static_cast<qsizetype>(kDeviceIds[i].key.size())).toUpper(),
                     static_cast<int>(i));
        return h;
    }();
    return index;
}

// The first match of a pattern (letter case ignored), or empty.
QString firstMatch(const QString& pattern, const QString& text)
{
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

// Blanks removed from both ends.
QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

}  // namespace

bool CVLDev::HasKey(const QString& key) const
{
    return keyIndex().contains(key.toUpper());
}

QStringList CVLDev::Keys() const
{
    QStringList keys;
    for (const DeviceIdEntry& e : kDeviceIds)
        keys.append(QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size())));
    return keys;
}

QList<std::int32_t> CVLDev::Values() const
{
    QList<std::int32_t> values;
    for (const DeviceIdEntry& e : kDeviceIds)
        values.append(e.number);
    return values;
}

std::int32_t CVLDev::valueOf(const QString& key) const
{
    // The table is searched before the key that keeps the current number, so a table entry of that
    // name would win.
    const auto it = keyIndex().constFind(key.toUpper());
    if (it != keyIndex().constEnd())
        return kDeviceIds[static_cast<std::size_t>(*it)].number;
    if (text::same(key, QString::fromLatin1(kKeepDeviceIdKey.data(), static_cast<qsizetype>(kKeepDeviceIdKey.size()))))
        return DeviceId;
    throw KeyNotFoundException("device table has no key " + key.toStdString());
}

klPhone::klPhone()
    : cvlDev(std::make_shared<CVLDev>())
{
    // A table on its own starts at 0, so the generic phone's number is set here. Each object built
    // this way has its own table; only copies share one.
    cvlDev->DeviceId = cvlDev->Value("DEVICE_GENERIC_CELL_PHONE");
}

klPhone::~klPhone() = default;

bool klPhone::extraktAndSetImsiNr(const QString& reply)
{
    const QString imsi = firstMatch(QStringLiteral("\\d{15}"), reply);
    if (imsi.isEmpty())
        return false;
    mStrCimiValue = imsi;
    return true;
}

bool klPhone::extraktAndSetImeiNr(const QString& reply)
{
    // "123456 78 901234 5" matches the grouped form and is stored as "123456789012345".
    QString imei = firstMatch(QStringLiteral("\\d{15}") + u'|' + QStringLiteral("\\d{6} \\d{2} \\d{6} \\d{1}"), reply);
    if (imei.isEmpty())
        return false;
    mStrImeiValue = imei.remove(u' ');
    return true;
}

QString klPhone::getATplusCFUNCommand() const
{
    return QStringLiteral("AT+CFUN=1");
}

QString klPhone::extractOps(const QString& reply) const
{
    // The reply +COPS: 0,2,"00101" gives "00101".
    return firstMatch(QStringLiteral("\\d{5}"), reply);
}

QString klPhone::getATI3plusCGSNCommand() const
{
    return QStringLiteral("ATI3+CGSN");
}

QString klPhone::getSignalATCommand() const
{
    return QStringLiteral("CSQ");
}

QString klPhone::getGMR_GMI_GMM() const
{
    using namespace GlobalsAndUtils;
    return QStringLiteral("AT") + GMR + SK + GMI + SK + GMM + AT_CR;
}

void klPhone::extractGMR_GMI_GMM(const QString& reply)
{
    using namespace GlobalsAndUtils;
    const int len = static_cast<int>(reply.size());
    // Positions count from 1; a look outside the reply reads a control character.
    const auto code = [&](int i) -> char16_t { return i >= 1 && i <= len ? reply.at(i - 1).unicode() : char16_t(0); };
    const auto control = [&](int i) { return code(i) < 32; };
    const auto textChar = [&](int i) { return code(i) >= 32 && code(i) != u'"'; };

    // The closing OK: the first "OK" followed by a control character or the end.
    const int p = int(corvilo::at::okAt(reply, corvilo::at::OkSearch::Closing).value_or(-1)) + 1;
    // A missing OK arrives as -1 and becomes position 0. FIRMWARE is not cleared here and keeps
    // its earlier text.
    if (p == 0) {
        MODEL.clear();
        BRAND.clear();
        return;
    }
    // From here n only moves towards the start. For the lines "1.0", "ACME", "X1" and OK with
    // blank lines between, the walk meets X1, then ACME, then 1.0.
    int n = p - 1;

    // The model: the last run of text characters.
    while (n > 0 && !textChar(n))
        --n;
    int e = n;
    while (n > 0 && textChar(n))
        --n;
    // n now stands one before the run and e on its last character, hence the start n + 1 and the
    // length e - n.
    MODEL = text::mid(reply, n + 1, e - n);

    // The rest of the model line (opening quote, command name).
    while (n > 0 && code(n) >= 32)
        --n;

    // The maker.
    while (n > 0 && !textChar(n))
        --n;
    e = n;
    while (n > 0 && textChar(n))
        --n;
    // For an ALCATEL maker the method ends after this step, and FIRMWARE keeps its earlier text.
    BRAND = trimBlanks(text::mid(reply, n + 1, e - n));
    if (text::contains(BRAND, QStringLiteral("ALCATEL")))
        return;

    // The firmware: everything back to three control characters in a row, line breaks as blanks.
    while (n > 0 && control(n))
        --n;
    QString t;
    while (n > 0) {
        // Near the start of the reply the positions before 1 count as control characters, so a
        // leading CR LF is enough to stop.
        if (control(n) && control(n - 1) && control(n - 2))
            break;
        t.prepend(control(n) ? QChar(u' ') : reply.at(n - 1));
        --n;
    }
    // A CR LF inside the firmware became two blanks, and the first such pair is reduced to one:
    // "1.0  B2" has q = 4 and gives "1.0 " plus "B2".
    const int q = text::inStr(t, QStringLiteral("  "));
    FIRMWARE = q > 0 ? text::left(t, q) + trimBlanks(text::mid(t, q)) : trimBlanks(t);

    // The firmware line stood where the maker was expected.
    if (text::contains(FIRMWARE, QStringLiteral("+CGMR: "))) {
        FIRMWARE = BRAND;
        BRAND.clear();
    }
}

void klRoamingPhone::decomposeExtendeCopsCallReply(const QString& reply, QString& status, QString& op, QString& reg, QString& imsi) const
{
    const corvilo::at::CombinedAnswer answer = corvilo::at::combinedAnswer(reply, corvilo::at::CombinedReading::Lines);
    // All three texts are overwritten, also with empty ones, unlike in
    // decomposeCopsCregCimiCall().
    op = answer.op;
    reg = answer.reg;
    imsi = answer.imsi;
    status = QStringLiteral("Not decomposed yet");
}

bool klRoamingPhone::decomposeCopsCregCimiCall(const QString& reply, QString& /*status*/, QString& op, QString& reg, QString& imsi) const
{
    const corvilo::at::CombinedAnswer answer = corvilo::at::combinedAnswer(reply, corvilo::at::CombinedReading::Values);
    // What was found before a missing part replaces the caller's text.
    if (!answer.op.isEmpty())
        op = answer.op;
    if (!answer.reg.isEmpty())
        reg = answer.reg;
    if (!answer.imsi.isEmpty())
        imsi = answer.imsi;
    // After false the three texts can mix new parts with what the caller passed in.
    return answer.complete;
}

namespace {

std::unique_ptr<DeviceContext>& deviceSlot()
{
    static std::unique_ptr<DeviceContext> context;
    return context;
}

}  // namespace

DeviceContext& Devices()
{
    auto& slot = deviceSlot();
    // The klPhone constructor must not call Devices(): the slot is still empty while the first
    // context is built, so the call would recurse without end.
    if (!slot)
        slot = std::make_unique<DeviceContext>();
    return *slot;
}

void resetDevices()
{
    // The new context is complete before the old one is destroyed. References from Devices()
    // dangle afterwards, while shared pointers to the old phone stay valid.
    deviceSlot() = std::make_unique<DeviceContext>();
}

}  // namespace cvl
