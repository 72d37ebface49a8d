// The XML property lists that libplist writes, read and written in one pass without building a
// libplist tree. Both give up (nullopt, false) on anything outside that plain form; the caller
// then goes through libplist, so results and bytes stay exactly those of libplist.
#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace corvilo::plist::detail {

// The value of a list in the form toXml writes (strings, keys, integers, dates, booleans, arrays,
// dictionaries); nullopt for anything else, well formed or not.
std::optional<QVariant> readPlainXml(const QByteArray& bytes);

// Appends libplist's XML text of the value to out; false (out unchanged in meaning) when the value
// holds something this writer leaves to libplist (reals, data, dates before 2001 ...).
bool writePlainXml(const QVariant& value, QByteArray* out);

// The same through libplist alone (tests and the fuzzer compare the two).
std::optional<QVariant> parseThroughLibplist(const QByteArray& bytes);
QByteArray toXmlThroughLibplist(const QVariant& value);
// Equal values of equal types, all the way down (dates also with their Qt::TimeSpec).
bool sameValue(const QVariant& a, const QVariant& b);

}  // namespace corvilo::plist::detail
