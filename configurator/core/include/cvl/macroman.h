// Mac OS Roman, the one-byte encoding of every configurator text file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace cvl {

// Bytes 0x00-0x7F are ASCII; 0x80-0xFF map through our own 128-entry table.
// Every byte maps to one character, so decoding and encoding back gives the same bytes.
QString fromMacRoman(QByteArrayView bytes);

// Characters outside the encoding become '?'.
QByteArray toMacRoman(QStringView text);

// The byte of one character, -1 when the encoding lacks it.
int macRomanByte(QChar c);

// Splits file content into lines at CR, LF or CR LF. A final line end adds no empty line;
// empty content gives one empty line (a text stream reads at least one line).
QList<QByteArray> splitLines(QByteArrayView bytes);

}  // namespace cvl
