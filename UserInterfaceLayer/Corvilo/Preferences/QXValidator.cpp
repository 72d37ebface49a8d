#include "QXValidator.h"

namespace cvl {
namespace {

// Reads one integer at pos (blanks before it skipped, an optional sign); false when none is there.
bool scanInteger(const QString& text, qsizetype& pos, qlonglong* value = nullptr)
{
    qsizetype i = pos;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    if (i == digits)
        return false;
    if (value) {
        bool ok = false;
        *value = text.mid(start, i - start).toLongLong(&ok);
        if (!ok)
            return false;
    }
    pos = i;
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
    qsizetype pos = 0;
    qlonglong number = 0;
    if (!scanInteger(text, pos, &number) || pos != text.size() || number <= 0)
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
        qsizetype pos = 0;
        qlonglong number = 0;
        if (scanInteger(text, pos, &number))
            return number;
    }
    return text;
}

bool QXLimitedNumStrFormatter::isInteger(const QString& text)
{
    if (text.isNull())
        return false;
    qsizetype pos = 0;
    while (scanInteger(text, pos)) {
    }
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;  // blanks at the end are skipped as between numbers
    return pos == text.size();
}

bool QXLimitedNumStrFormatter::isPartialStringValid(const QString& text) const
{
    return std::uint64_t(text.size()) <= m_maxDigitsNum && isInteger(text);
}

QValidator::State QXLimitedNumStrFormatter::validate(QString& input, int&) const
{
    return isPartialStringValid(QString(input)) ? Acceptable : Invalid;
}

}  // namespace cvl
