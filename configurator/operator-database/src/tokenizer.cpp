/*
 * Splits a text at a separator into fields numbered from 1, either directly by number or one after
 * another through the cursor in Tokenizer. With an empty separator the whole text is field 1.
 */
#include "cvl/tokenizer.h"

#include "cvl/textutil.h"

#include <climits>

namespace cvl {

QString dbField(const QString& text, const QString& separator, int n)
{
    if (separator.isEmpty())
        return n == 1 ? text : QString();
    return text::nthField(text, separator, n);
}

int dbFieldCount(const QString& text, const QString& separator)
{
    return separator.isEmpty() ? 1 : text::countFields(text, separator);
}

Tokenizer::Tokenizer(const QString& text, const QString& sep) : str(text), separator(sep) {}

int Tokenizer::getTokenNum() const { return dbFieldCount(str, separator); }

QString Tokenizer::getNextToken()
{
    if (tokenIndex == -1)
        toFirst();
    QString field = dbField(str, separator, tokenIndex);
    // The cursor stays at INT_MAX, because a further increment would overflow a signed int.
    if (tokenIndex < INT_MAX)
        ++tokenIndex;
    return field;
}

void Tokenizer::toFirst() { tokenIndex = 1; }

int Tokenizer::getCurrTokenIndex() const { return tokenIndex; }

}  // namespace cvl
