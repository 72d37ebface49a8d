// A cursor over the fields of a text cut at a separator, one field per call.
#pragma once

#include <QString>

namespace cvl {

class Tokenizer {
public:
    Tokenizer(const QString& text, const QString& separator);
    virtual ~Tokenizer() = default;

    // The number of fields; an empty text counts as one (empty) field.
    virtual int getTokenNum() const;
    // The field at the cursor (empty past the last one); the cursor moves on by one.
    virtual QString getNextToken();
    // The next getNextToken returns field 1.
    virtual void toFirst();
    // -1 before the first getNextToken or toFirst, else the number of the next field.
    virtual int getCurrTokenIndex() const;

    QString str;
    QString separator;
    int tokenIndex = -1;
};

// Field n (from 1) of a text cut at a separator: the rules of Tokenizer and of the row readers.
// A field number out of range gives the empty text; an empty separator leaves the text whole.
QString dbField(const QString& text, const QString& separator, int n);
int dbFieldCount(const QString& text, const QString& separator);

}  // namespace cvl
