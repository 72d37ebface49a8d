#include "QXValidator.h"

namespace cvl {
namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

void skipBlanks(const QString& text, qsizetype& i)
{
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
}

// Reads one optionally signed integer at i; false (i unchanged) when there is none.
bool scanInteger(const QString& text, qsizetype& i, qint64* value = nullptr)
{
    qsizetype j = i;
    skipBlanks(text, j);
    const qsizetype start = j;
    if (j < text.size() && (text.at(j) == QLatin1Char('-') || text.at(j) == QLatin1Char('+')))
        ++j;
    const qsizetype digits = j;
    while (j < text.size() && text.at(j).isDigit() && text.at(j).unicode() < 128)
        ++j;
    if (j == digits)
        return false;
    if (value) {
        bool ok = false;
        *value = text.mid(start, j - start).toLongLong(&ok);
        if (!ok)
            *value = text.at(start) == QLatin1Char('-') ? std::numeric_limits<qint64>::min()
                                                        : std::numeric_limits<qint64>::max();
    }
    i = j;
    return true;
}

}  // namespace

bool QXValidator::validateValue(const QVariant& value)
{
    m_lastValidValue = value;
    return true;
}

bool QXCVLPrefsNumberValidator::validateValue(const QVariant& value)
{
    const QString text = value.toString();
    qsizetype i = 0;
    qint64 number = 0;
    if (!scanInteger(text, i, &number))
        return false;
    skipBlanks(text, i);
    if (i != text.size() || number <= 0)
        return false;
    m_lastValidValue = text;
    return true;
}

QString QXLimitedNumStrFormatter::stringForObjectValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toString();
    default:
        return QString();
    }
}

QVariant QXLimitedNumStrFormatter::getObjectValue(const QString& text)
{
    if (!text.isEmpty() && isInteger(text)) {
        qsizetype i = 0;
        qint64 number = 0;
        if (scanInteger(text, i, &number))
            return QVariant::fromValue(number);
    }
    return text;
}

bool QXLimitedNumStrFormatter::isPartialStringValid(const QString& text) const
{
    return static_cast<quint64>(text.size()) <= m_maxDigitsNum && isInteger(text);
}

bool QXLimitedNumStrFormatter::isInteger(const QString& text)
{
    qsizetype i = 0;
    while (scanInteger(text, i)) {
    }
    skipBlanks(text, i);
    return i == text.size();
}

QValidator::State QXLimitedNumStrFormatter::validate(QString& input, int&) const
{
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

}  // namespace cvl
