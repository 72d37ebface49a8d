// Text helpers shared by all configurator code. Positions are 1-based, 0 means "not found";
// comparisons ignore case unless the name says otherwise.
#pragma once

#include <QString>


namespace cvl::text {

// Position of the first `find` in `s` at or after `start`, ignoring case; 0 when absent.
// An empty `find` is found at `start` (when start lies within s or just past it).
int inStr(int start, const QString& s, const QString& find);
inline int inStr(const QString& s, const QString& find) { return inStr(1, s, find); }

// Case-sensitive variant.
int inStrB(int start, const QString& s, const QString& find);

// `len` characters from position `start`; all the rest when len < 0. Out-of-range parts are empty.
QString mid(const QString& s, int start, int len = -1);
QString left(const QString& s, int len);
QString right(const QString& s, int len);

bool same(const QString& a, const QString& b);           // equal ignoring case
bool contains(const QString& s, const QString& find);    // contains ignoring case
bool beginsWith(const QString& s, const QString& head);  // starts with ignoring case

// Replaces every `find` (ignoring case) with `with`.
QString replaceAll(const QString& s, const QString& find, const QString& with);

// The leading decimal integer of a text (after leading blanks, with an optional sign);
// 0 when the text does not begin with a number. Saturates at the 32-bit limits.
int val(QStringView s);

// Field n (1-based) of s split at sep; empty when there are fewer fields.
QString nthField(const QString& s, const QString& sep, int n);
// Number of fields; an empty text has one (empty) field.
int countFields(const QString& s, const QString& sep);

}  // namespace cvl::text
