/*
 * Cleans phone numbers, converts text between QString and the byte or hexadecimal forms of the
 * GSM, UCS2 and UTF-8 encodings, shows modal message boxes and reads rows and selections out of
 * item views. The functions keep nothing between calls; a number search also reads the default
 * country code from the user defaults. The GSM conversions go through Mac Roman as an intermediate
 * form in both directions. Several converters have no separate error result: they hand back the
 * literal text "error", which a caller can't tell from a message of that wording.
 */
#include "smskit/Constants.h"

#include "smskit/gsmcharset.h"
#include "smskit/userdefaults.h"

#include "corvilo/strings.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QTreeView>

#include <algorithm>

namespace smskit {

QString localizedText(const char* key)
{
    return corvilo::strings::localized(QString::fromUtf8(key));
}

// Drops characters outside the allowed set and keeps a plus sign only when it leads: "+49 (0)30+1"
// becomes "+49 (0)301" and "12+3" becomes "123". Blanks and punctuation stay. Sending relies on a
// well-formed number coming back unchanged.
QString Constants::stripNumber(const QString& number)
{
    static const QString allowed = QStringLiteral("0123456789+ /()-");
    QString s;
    for (QChar c : number) {
        if (allowed.contains(c))
            s += c;
    }
    if (s.size() <= 1)
        return s;
    const bool plus = s.startsWith(u'+');
    s.remove(u'+');
    if (plus)
        s.prepend(u'+');
    return s;
}

// Brings a number to international form for comparison: "0049301" gives "+49301", and "0301" with
// the default country code "+49" gives "+49301". Results of one or two characters are only
// stripped. Blanks and punctuation that stripNumber keeps are still in the result.
QString Constants::createSearchNumber(const QString& number)
{
    if (number.isNull())
        return {};
    QString s = stripNumber(number);
    if (s.size() <= 2)
        return s;
    // This test has to come before the one for a single zero, which would otherwise take "0049..."
    // for a national number and put the country code before "049...".
    if (s.startsWith(QStringLiteral("00")))
        return QStringLiteral("+") + s.mid(2);
    if (s.startsWith(u'0')) {
        // Without a country code the national number is compared as it stands.
        const QString cc = UserDefaults::stringValue(QStringLiteral("defaultCountryCode"));
        if (!cc.isEmpty())
            return cc + s.mid(1);
    }
    return s;
}

int Constants::getUnicodePos(QChar c)
{
    return gsmAlphabetPosition(c.unicode());
}

int Constants::getUnicodeGlyph(QChar c, bool useShiftTable)
{
    return gsmGlyphPosition(c.unicode(), useShiftTable);
}

// Counts the characters of the text that occur in the set, ignoring case. The break makes a
// character count once even when the set holds both its upper-case and lower-case form.
static int countIn(const QString& s, const char16_t* set, int n)
{
    int count = 0;
    for (QChar c : s) {
        const QChar folded = c.toCaseFolded();
        for (int i = 0; i < n; ++i) {
            const QChar m(set[i]);
            if (c == m || folded == m.toCaseFolded()) {
                ++count;
                break;
            }
        }
    }
    return count;
}

int Constants::countGSMGlyphsInString(const QString& s)
{
    return countIn(s, gsmGlyphCharSet, gsmGlyphCharSetLength);
}

int Constants::countTurkGlyphsInString(const QString& s)
{
    return countIn(s, turkGlyphCharSet, turkGlyphCharSetLength);
}

// Gives one byte for each UTF-16 unit, so positions in the text and in the result agree; a unit
// without a Mac Roman code becomes '?'.
static std::string toMacRoman(const QString& s)
{
    std::string out;
    out.reserve(size_t(s.size()));
    for (QChar c : s) {
        const int b = unicodeToMacRoman(c.unicode());
        out += char(b < 0 ? '?' : b);
    }
    return out;
}

QByteArray Constants::encodeToGsmAsciiStream(const QString& s)
{
    return QByteArray::fromStdString(convertToGSMEncoding(toMacRoman(s)));
}

QByteArray Constants::encodeToSiemensGsmAsciiStream(const QString& s)
{
    return QByteArray::fromStdString(convertToSiemensGSMEncoding(toMacRoman(s)));
}

// Writes four upper-case hexadecimal digits per UTF-16 unit, high byte first: "A" gives "0041".
// decodeFromUcs2AsciiStream reads this form back.
QString Constants::encodeToUcs2CocoaAsciiStream(const QString& s)
{
    if (s.isEmpty())
        return QStringLiteral("error");
    QString out;
    out.reserve(s.size() * 4);
    for (QChar c : s)
        out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
    return out;
}

QString Constants::encodeToUTF8CocoaAsciiStream(const QString& s)
{
    return QString::fromLatin1(s.toUtf8().toHex().toUpper());
}

// Gives two raw bytes per UTF-16 unit, low byte first, so "A" becomes the bytes 41 00 in
// hexadecimal. This is not the text form that decodeFromUcs2AsciiStream reads.
QByteArray Constants::encodeToUcs2AsciiStream(const QString& s)
{
    if (s.isEmpty())
        return QByteArrayLiteral("error");
    QByteArray out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

QString Constants::decodeFromGsmAsciiStream(const QByteArray& gsm)
{
    const std::string mac = convertFromGSMEncoding(gsm.toStdString());
    QString out;
    out.reserve(qsizetype(mac.size()));
    // The cast matters where char is signed: a Mac Roman byte above 7F would otherwise reach the
    // table lookup as a negative number.
    for (char b : mac)
        out += QChar(macRomanToUnicode(static_cast<unsigned char>(b)));
    return out;
}

QString Constants::decodeFromSiemensGsmStream(const QByteArray&)
{
    return QString(QLatin1String(""));
}

QString Constants::decodeFromUcs2AsciiStream(const QByteArray& hex)
{
    if (hex.size() < 2)
        return QStringLiteral("error");
    std::u16string units;
    // Starting at the remainder skips surplus digits at the front, so "10041" is read from its
    // second digit and gives "A". Two or three digits alone form no group and end as a single
    // blank.
    for (qsizetype i = hex.size() % 4; i + 4 <= hex.size(); i += 4) {
        bool ok = false;
        const uint v = QByteArray(hex.constData() + i, 4).toUInt(&ok, 16);
        if (!ok)
            return QStringLiteral("error");
        units += char16_t(v);
    }
    // Accepts a high surrogate only with a low one right after it, stepping over both; a lone half
    // makes the whole text "error".
    for (size_t i = 0; i < units.size(); ++i) {
        if (QChar::isHighSurrogate(units[i]) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1]))
            ++i;
        else if (QChar::isSurrogate(units[i]))
            return QStringLiteral("error");
    }
    if (units.empty())
        return QStringLiteral(" ");
    return QString::fromStdU16String(units);
}

QString Constants::decodeFromUTF8AsciiStream(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8);
}

// Replaces double quotes by single ones and backslashes by slashes, so neither character is left
// in the result. Empty input and bytes the decoder reports as invalid UTF-8 give "error".
QString Constants::replaceSpecialChars(const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return QStringLiteral("error");
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString s = decoder.decode(utf8);
    if (decoder.hasError())
        return QStringLiteral("error");
    s.replace(u'"', u'\'');
    s.replace(u'\\', u'/');
    return s;
}

QString Constants::convertHexCharactersToString(const unsigned char* bytes, int length)
{
    QString out;
    for (int i = 0; i < length; ++i)
        out += QString::fromStdString(convertCharToHexString(bytes[i]));
    return out;
}

// Rebuilds nested lists and maps recursively. Anything else yields an invalid QVariant, which the
// loops take as the sign to keep the original value; a direct caller passing a plain value gets
// that invalid QVariant too.
QVariant Constants::createMutableCopy(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& v : value.toList()) {
            QVariant c = createMutableCopy(v);
            out.append(c.isValid() ? c : v);
        }
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            QVariant c = createMutableCopy(it.value());
            out.insert(it.key(), c.isValid() ? c : it.value());
        }
        return out;
    }
    default:
        return {};
    }
}

// The decimal code itself is the key of the localized text, so code 17 looks up "17".
QString Constants::getError(int code)
{
    return localizedText(QByteArray::number(code).constData());
}

static void showAlert(QMessageBox::Icon icon, const char* title, const QString& message, QWidget* parent)
{
    QMessageBox box(icon, localizedText(title), message, QMessageBox::NoButton, parent);
    box.addButton(localizedText("ok"), QMessageBox::AcceptRole);
    // exec() returns only when the box is closed, but runs an event loop meanwhile, so timers and
    // notifications can be handled before the caller continues.
    box.exec();
}

void Constants::warningFromString(const QString& message, QWidget* parent)
{
    showAlert(QMessageBox::Warning, "warning", message, parent);
}

void Constants::messageFromString(const QString& message, QWidget* parent)
{
    showAlert(QMessageBox::Information, "successful", message, parent);
}

int busyWarning(QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, localizedText("warning"), localizedText("busy"), QMessageBox::NoButton,
                    parent);
    QPushButton* repeat = box.addButton(localizedText("repeat"), QMessageBox::AcceptRole);
    box.addButton(localizedText("cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(repeat);
    box.exec();
    // Closing the box without choosing the repeat button counts as cancelling and gives 0.
    return box.clickedButton() == repeat ? 1 : 0;
}

static int depthOf(QModelIndex i)
{
    int d = 0;
    for (i = i.parent(); i.isValid(); i = i.parent())
        ++d;
    return d;
}

// A top-level item has no valid parent and is returned itself, so a valid item always gives a
// valid index.
QModelIndex Constants::parentOfItem(const QModelIndex& item, QTreeView*)
{
    const QModelIndex p = item.parent();
    return p.isValid() ? p : item;
}

// Collects descendants of every level, not just direct children, by walking down the rows the view
// shows until one is no deeper than the item. Rows inside collapsed branches are therefore left
// out.
QModelIndexList Constants::childrenOfItem(const QModelIndex& item, QTreeView* view)
{
    QModelIndexList out;
    if (!view || !item.isValid())
        return out;
    const int level = depthOf(item);
    for (QModelIndex i = view->indexBelow(item); i.isValid() && depthOf(i) > level; i = view->indexBelow(i))
        out.append(i);
    return out;
}

QList<int> Constants::getSelectedItemIndexesInTableView(QAbstractItemView* view)
{
    QList<int> rows;
    if (!view || !view->selectionModel())
        return rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        rows.append(i.row());
    // The selection model gives rows in no promised order, so they are sorted ascending here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QModelIndexList Constants::getSelectedItemsInOutlineView(QTreeView* view)
{
    QModelIndexList items;
    if (!view || !view->selectionModel())
        return items;
    items = view->selectionModel()->selectedRows();
    // Row numbers start again under each parent, so sorting by them would mix branches; the
    // vertical position gives the order seen on screen.
    std::sort(items.begin(), items.end(),
              [view](const QModelIndex& a, const QModelIndex& b) { return view->visualRect(a).y() < view->visualRect(b).y(); });
    return items;
}

}  // namespace smskit
