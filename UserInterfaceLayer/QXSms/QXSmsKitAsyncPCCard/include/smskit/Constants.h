// Class operations shared by the command scripts, the text-entry view and the address book:
// charset streams, glyph counting, number helpers and a few view and alert helpers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QVariant>

class QAbstractItemView;
class QTreeView;
class QWidget;

namespace smskit {

class Constants {
public:
    // Keeps digits, blanks, "/", "(", ")", "-" and one leading "+".
    static QString stripNumber(const QString& number);
    // The stripped number with "00" or a single leading "0" (through the user default
    // "defaultCountryCode", when set) turned international. A null number stays null.
    static QString createSearchNumber(const QString& number);

    static int getUnicodePos(QChar c);
    static int getUnicodeGlyph(QChar c) { return getUnicodeGlyph(c, false); }
    static int getUnicodeGlyph(QChar c, bool useShiftTable);
    static int countGSMGlyphsInString(const QString& s);
    static int countTurkGlyphsInString(const QString& s);

    // GSM code bytes of the text's Mac OS Roman form ('@' is the byte 0x00).
    static QByteArray encodeToGsmAsciiStream(const QString& s);
    static QByteArray encodeToSiemensGsmAsciiStream(const QString& s);
    // Four upper-case hex digits per UTF-16 unit; "error" for an empty text.
    static QString encodeToUcs2CocoaAsciiStream(const QString& s);
    // Two upper-case hex digits per UTF-8 byte.
    static QString encodeToUTF8CocoaAsciiStream(const QString& s);
    // UTF-16 units, low byte first; "error" for an empty text.
    static QByteArray encodeToUcs2AsciiStream(const QString& s);
    static QString decodeFromGsmAsciiStream(const QByteArray& gsm);
    static QString decodeFromSiemensGsmStream(const QByteArray& gsm);
    // Hex digits, four per UTF-16 unit; "error" when too short or not convertible.
    static QString decodeFromUcs2AsciiStream(const QByteArray& hex);
    static QString decodeFromUTF8AsciiStream(const QByteArray& utf8);
    // Double quotes to single quotes, backslashes to slashes; "error" for empty or bad UTF-8.
    static QString replaceSpecialChars(const QByteArray& utf8);
    static QString convertHexCharactersToString(const unsigned char* bytes, int length);
    // Deep copy of a list or map; an invalid QVariant for anything else.
    static QVariant createMutableCopy(const QVariant& value);
    static QString getError(int code);

    static void warningFromString(const QString& message, QWidget* parent = nullptr);
    static void messageFromString(const QString& message, QWidget* parent = nullptr);

    static QModelIndex parentOfItem(const QModelIndex& item, QTreeView* view);
    // The rows below the item while they are deeper than it; empty when there are none.
    static QModelIndexList childrenOfItem(const QModelIndex& item, QTreeView* view);
    // Selected row numbers; empty when nothing is selected.
    static QList<int> getSelectedItemIndexesInTableView(QAbstractItemView* view);
    static QModelIndexList getSelectedItemsInOutlineView(QTreeView* view);
};

// Asks whether to repeat an operation that found the device busy: 1 repeat, 0 cancel.
int busyWarning(QWidget* parent = nullptr);

// A localized text of the application; the key itself when it has no translation.
QString localizedText(const char* key);

}  // namespace smskit
