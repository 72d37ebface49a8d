#include "QXConfigProxy/QXConfigProxy.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringDecoder>

namespace qxconfigproxy {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

std::optional<QString> decodeName(const QString& text, bool emptyAllowed)
{
    if (text.isEmpty() && emptyAllowed) return QString();
    return dehex(text);
}

}  // namespace

std::optional<QString> dehex(const QString& hex)
{
    if (hex.isEmpty()) return std::nullopt;
    QByteArray bytes;
    bytes.reserve(hex.size() / 2 + 1);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        int value = hexDigit(hex[i]);
        if (value < 0) return std::nullopt;
        if (i + 1 < hex.size()) {
            const int low = hexDigit(hex[i + 1]);
            if (low < 0) return std::nullopt;
            value = value * 16 + low;
        }
        bytes.append(char(value));
    }
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> decodeProfileName(const QString& text, bool emptyAllowed)
{
    const qsizetype begin = text.indexOf(QLatin1String(kHexBegin));
    if (begin < 0) return std::nullopt;
    const qsizetype inner = begin + qsizetype(sizeof(kHexBegin) - 1);
    const qsizetype end = text.indexOf(QLatin1String(kHexEnd), inner);
    if (end < 0) return std::nullopt;
    const std::optional<QString> decoded = decodeName(text.mid(inner, end - inner), emptyAllowed);
    if (!decoded) return std::nullopt;
    return text.left(begin) + *decoded + text.mid(end + qsizetype(sizeof(kHexEnd) - 1));
}

QString cutEmptyMarker(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1String(kEmptyMarker));
    return at < 0 ? text : text.left(at);
}

quint32 decimalNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    quint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + quint64(text[i].unicode() - u'0');
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return quint32(value);
}

bool flag(const QString& text)
{
    return text == QLatin1String("TRUE");
}

DecodeResult decodeProfileTexts(const QStringList& texts, bool emptyNamesAllowed)
{
    DecodeResult result;
    if (texts.size() != kProfileValueCount) {
        result.error = QStringLiteral("a profile has %1 values, not %2").arg(kProfileValueCount).arg(texts.size());
        return result;
    }
    QXProfileValues v;
    const std::optional<QString> name = decodeProfileName(texts[0], emptyNamesAllowed);
    if (!name) {
        result.error = QStringLiteral("the profile name needs a hex part between <hex> and <hexEnd>");
        return result;
    }
    v.profileName = *name;
    const std::optional<QString> provider = decodeName(texts[1], emptyNamesAllowed);
    if (!provider) {
        result.error = QStringLiteral("the provider name is no hex text");
        return result;
    }
    v.providerName = *provider;
    v.deviceName = texts[2];
    v.protocol = texts[3];
    v.userName = cutEmptyMarker(texts[4]);
    v.password = cutEmptyMarker(texts[5]);
    v.dnsAddresses = texts[6];
    v.dialNumber = texts[7];
    v.readSpeed = decimalNumber(texts[8]);
    v.writeSpeed = decimalNumber(texts[9]);
    v.modemName = texts[10];
    v.coreInitString = texts[11];
    v.connectInitString = texts[12];
    v.deviceId = decimalNumber(texts[13]);
    v.gprsSetup = texts[14];
    v.operatorId = texts[15];
    v.roaming = flag(texts[16]);
    const std::optional<QString> home = decodeName(texts[17], emptyNamesAllowed);
    if (!home) {
        result.error = QStringLiteral("the home provider name is no hex text");
        return result;
    }
    v.homeProviderName = *home;
    v.homeOperatorId = texts[18];
    v.pin = texts[19];
    v.manualSelectedNetwork = flag(texts[20]);
    v.imsi = texts[21];
    v.imei = texts[22];
    result.values = v;
    return result;
}

InputResult readProfileInput(const QByteArray& input)
{
    InputResult result;
    if (input.size() > kMaxProfileInput) {
        result.error = QStringLiteral("the profile input is larger than %1 bytes").arg(kMaxProfileInput);
        return result;
    }
    if (input.isEmpty() || !input.endsWith('\0')) {
        result.error = QStringLiteral("the profile input does not end with a NUL byte");
        return result;
    }
    QList<QByteArray> parts = input.split('\0');
    parts.removeLast();  // the empty rest after the last NUL
    if (parts.size() != kProfileValueCount) {
        result.error = QStringLiteral("the profile input holds %1 values, not %2").arg(parts.size()).arg(kProfileValueCount);
        return result;
    }
    QStringList texts;
    for (const QByteArray& part : parts) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(part);
        if (decoder.hasError()) {
            result.error = QStringLiteral("value %1 of the profile input is no UTF-8").arg(texts.size() + 1);
            return result;
        }
        texts << text;
    }
    result.texts = texts;
    return result;
}

QVariantList callArguments(const QXProfileValues& v)
{
    return {v.profileName, v.providerName, v.deviceName, v.protocol, v.userName, v.password,
            v.dnsAddresses, v.dialNumber, QVariant::fromValue(v.readSpeed), QVariant::fromValue(v.writeSpeed),
            v.modemName, v.coreInitString, v.connectInitString, QVariant::fromValue(v.deviceId),
            v.gprsSetup, v.operatorId, v.roaming, v.homeProviderName, v.homeOperatorId, v.pin,
            v.manualSelectedNetwork, v.imsi, v.imei};
}

namespace {

SendResult call(const QDBusConnection& bus, const char* method, const QVariantList& arguments, int timeoutMs)
{
    SendResult result;
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(QLatin1String(kServiceName)).value()) {
        result.status = SendResult::NoService;
        return result;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kServicePath),
                                                          QLatin1String(kInterface), QLatin1String(method));
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection(bus).call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        result.status = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                            ? SendResult::NoService
                            : SendResult::CallFailed;
        result.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return result;
    }
    const QVariantList answer = reply.arguments();
    if (answer.size() != 1 || answer.first().metaType().id() != QMetaType::Bool) {
        result.status = SendResult::CallFailed;
        result.error = QStringLiteral("the service's answer is no boolean");
        return result;
    }
    result.status = answer.first().toBool() ? SendResult::Accepted : SendResult::Refused;
    return result;
}

}  // namespace

SendResult sendProfile(const QDBusConnection& bus, const QXProfileValues& values, int timeoutMs)
{
    return call(bus, kAddProfileMethod, callArguments(values), timeoutMs);
}

SendResult sendLastErrorCode(const QDBusConnection& bus, quint32 code, const QString& description, int timeoutMs)
{
    return call(bus, kSendErrorMethod, {QVariant::fromValue(code), description}, timeoutMs);
}

}  // namespace qxconfigproxy
