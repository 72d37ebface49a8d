// Hands a connection profile to the main application over the session bus: the 23 texts of the
// command-line form (names as hex, "__EMptY__String__" for an empty user name or password, "TRUE"
// for a set flag) become the typed call addProfileName(ssssssssuusssussbsssbss).
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace qxconfigproxy {

inline constexpr char kServiceName[] = "org.corvilo.QXCVLProfileModulName_sorvelat";
inline constexpr char kServicePath[] = "/org/corvilo/QXCVLProfileModulName_sorvelat";
inline constexpr char kInterface[] = "org.corvilo.QXCVL_TlvmComunicationProtokol";
inline constexpr char kAddProfileMethod[] = "addProfileName";
inline constexpr char kAddProfileSignature[] = "ssssssssuusssussbsssbss";
inline constexpr char kSendErrorMethod[] = "sendLastErrorCode";
inline constexpr char kEmptyMarker[] = "__EMptY__String__";
inline constexpr char kHexBegin[] = "<hex>";
inline constexpr char kHexEnd[] = "<hexEnd>";
inline constexpr int kProfileValueCount = 23;

// The profile in hand-over order. Operator ids and the PIN stay text ("0123" keeps its zero).
struct QXProfileValues {
    QString profileName;
    QString providerName;
    QString deviceName;
    QString protocol;
    QString userName;
    QString password;
    QString dnsAddresses;
    QString dialNumber;
    quint32 readSpeed = 0;
    quint32 writeSpeed = 0;
    QString modemName;
    QString coreInitString;
    QString connectInitString;
    quint32 deviceId = 0;
    QString gprsSetup;
    QString operatorId;
    bool roaming = false;
    QString homeProviderName;
    QString homeOperatorId;
    QString pin;
    bool manualSelectedNetwork = false;
    QString imsi;
    QString imei;
};

// Hex pairs to bytes (a last single digit stands alone), cut at the first zero byte, read as
// UTF-8. Empty text, a non-hex digit or bytes that are no UTF-8 give no result.
std::optional<QString> dehex(const QString& hex);
// "Net <hex>41<hexEnd> x" -> "Net A x"; no result without both markers in order or with a hex
// part that dehex refuses (an empty hex part is let through as empty when `emptyAllowed`).
std::optional<QString> decodeProfileName(const QString& text, bool emptyAllowed = false);
// The text before the first "__EMptY__String__".
QString cutEmptyMarker(const QString& text);
// The leading decimal digits (after white space) as a number, 0 when there are none; values
// beyond 32 bits stay at 0xFFFFFFFF.
quint32 decimalNumber(const QString& text);
// Only "TRUE" is true.
bool flag(const QString& text);

struct DecodeResult {
    std::optional<QXProfileValues> values;
    QString error;  // why the texts were refused; empty on success
};

// The 23 texts in hand-over order. `emptyNamesAllowed` lets an empty provider or home provider
// name (and an empty hex part of the profile name) through as empty.
DecodeResult decodeProfileTexts(const QStringList& texts, bool emptyNamesAllowed = false);

// The largest standard input the proxy tool reads.
inline constexpr qsizetype kMaxProfileInput = 1 << 20;

// The proxy tool's standard input: the 23 texts in hand-over order, each as UTF-8 ended by a NUL
// byte, nothing after the last. No result (with the reason) for another count, a missing last NUL,
// more than kMaxProfileInput bytes or bytes that are no UTF-8.
struct InputResult {
    std::optional<QStringList> texts;
    QString error;
};
InputResult readProfileInput(const QByteArray& input);

// The call's arguments, typed as the signature says.
QVariantList callArguments(const QXProfileValues& values);

struct SendResult {
    enum Status { NoService, CallFailed, Refused, Accepted };
    Status status = NoService;
    QString error;  // the bus error of a failed call
};

// addProfileName on the main application's service; NoService when the name has no owner.
SendResult sendProfile(const QDBusConnection& bus, const QXProfileValues& values, int timeoutMs = 25000);
// sendLastErrorCode(u code, s description).
SendResult sendLastErrorCode(const QDBusConnection& bus, quint32 code, const QString& description,
                             int timeoutMs = 25000);

}  // namespace qxconfigproxy
