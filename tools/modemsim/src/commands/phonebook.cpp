// The phone book (+CPBS, +CPBR, +CPBW) and the terminal character set (+CSCS) its strings travel in.
#include "commands/replies.h"

namespace modemsim {

using namespace at;

// Reads and writes phone book entries, converting their strings between QString and the character
// set chosen for the channel. Incoming strings go through teArgument and outgoing ones through
// teString, and both follow ucs2(), so entries are stored decoded and can be read back under
// another set. +CPBS selects a storage by name in m_cpbs; +CPBR and +CPBW then fetch it through
// currentBook before they look at their arguments. The books belong to the modem, but the
// selection and character set belong to the channel.
QList<AtChannel::CommandEntry> AtChannel::phoneBookEntries()
{
    return {
        {"+CSCS", &AtChannel::cscs},
        {"+CPBS", &AtChannel::cpbs},
        {"+CPBR", &AtChannel::cpbr},
        {"+CPBW", &AtChannel::cpbw},
    };
}

namespace {

// Four hex digits make one UTF-16 unit: "004100E9" becomes "Aé". Empty input, a length not
// divisible by four or a bad digit leaves *ok false and returns an empty string.
QString fromUcs2Hex(const QByteArray& hex, bool* ok)
{
    *ok = false;
    if (hex.isEmpty() || hex.size() % 4)
        return {};
    QString out;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        bool good = false;
        const uint unit = hex.mid(i, 4).toUInt(&good, 16);
        if (!good)
            return {};
        out += QChar(char16_t(unit));
    }
    *ok = true;
    return out;
}

// Padding to four digits is what lets the text be cut up again: "A" is 41 in hex and must go out
// as "0041".
QByteArray toUcs2Hex(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

bool isDialString(const QString& s)
{
    for (QChar c : s)
        if (!QStringLiteral("+0123456789*#pPwW").contains(c))
            return false;
    return true;
}

}  // namespace

// With UCS2 in force every string parameter travels as UCS2 hex; a parameter that is not (a
// plain dial string, a plain set name) is taken as it stands, as lenient modems do.
static QString teArgument(const QByteArray& value, bool ucs2, bool number)
{
    if (!ucs2)
        return QString::fromLatin1(value);
    bool ok = false;
    const QString decoded = fromUcs2Hex(value, &ok);
    // A plain number can look like UCS2 hex. "12345678" decodes to two characters that cannot be
    // dialled, so it is kept as typed, while "002B0031" decodes to "+1" and is accepted.
    if (!ok || (number && !isDialString(decoded)))
        return QString::fromLatin1(value);
    return decoded;
}

QByteArray AtChannel::teString(const QString& text) const
{
    // Without UCS2, characters outside Latin-1 cannot be carried over.
    return '"' + (ucs2() ? toUcs2Hex(text) : text.toLatin1()) + '"';
}

Reply AtChannel::cscs(const Command& c)
{
    static const QList<QByteArray> sets{"IRA", "GSM", "UCS2"};
    // The set's name is itself sent in the set in force, so under UCS2 the reply holds
    // "0055004300530032".
    if (c.type == Command::Read)
        return ok({"+CSCS: " + teString(QString::fromLatin1(m_cscs))});
    if (c.type == Command::Test) {
        QByteArray list;
        for (const QByteArray& set : sets)
            list += (list.isEmpty() ? "" : ",") + teString(QString::fromLatin1(set));
        return ok({"+CSCS: (" + list + ")"});
    }
    const QList<Arg> a = splitArgs(c.args);
    if (c.type != Command::Set || a.isEmpty())
        return error();
    // Decoded with the set still in force, since m_cscs changes only afterwards. Leaving UCS2
    // works with "00470053004D" as well as with plain "GSM", which is not valid UCS2 hex.
    const QByteArray name = teArgument(a[0].value, ucs2(), false).toLatin1().toUpper();
    if (!sets.contains(name))
        return error();
    m_cscs = name;
    return ok();
}

Reply AtChannel::cpbs(const Command& c)
{
    Modem& m = m_modem;
    if (m.phoneBooks.isEmpty())
        return cme(4);
    if (c.type == Command::Test) {
        QByteArray list;
        for (auto it = m.phoneBooks.cbegin(); it != m.phoneBooks.cend(); ++it)
            list += (list.isEmpty() ? "" : ",") + teString(it.key());
        return ok({"+CPBS: (" + list + ")"});
    }
    // Comes after the Test branch, so the storages can be listed even when the SIM is not usable.
    if (int e = m.simError())
        return cme(e);
    const QList<Arg> a = splitArgs(c.args);
    if (c.type == Command::Read) {
        const PhoneBook& b = m.phoneBooks[m_cpbs];
        // Used places, then the total; both ends count, so indexes 1 to 250 give 250.
        return ok({"+CPBS: " + teString(m_cpbs) + ',' + QByteArray::number(b.entries.size()) + ',' +
                   QByteArray::number(b.last - b.first + 1)});
    }
    if (c.type != Command::Set || a.isEmpty())
        return error();
    const QString storage = teArgument(a[0].value, ucs2(), false).toUpper();
    if (!m.phoneBooks.contains(storage))
        return cme(3);
    m_cpbs = storage;
    return ok();
}

// The storage chosen with +CPBS; null with the refusal when there is none to use.
PhoneBook* AtChannel::currentBook(Reply* refusal)
{
    // The checks run from no books at all (4), through the SIM error, to an unknown storage (3).
    // The lookup with [] comes only after contains, so it cannot create an empty book, and the
    // pointer leads into the modem's own map, so edits through it are kept.
    Modem& m = m_modem;
    if (m.phoneBooks.isEmpty())
        *refusal = cme(4);
    else if (int e = m.simError())
        *refusal = cme(e);
    else if (!m.phoneBooks.contains(m_cpbs))
        *refusal = cme(3);
    else
        return &m.phoneBooks[m_cpbs];
    return nullptr;
}

Reply AtChannel::cpbr(const Command& c)
{
    Reply refusal;
    PhoneBook* found = currentBook(&refusal);
    if (!found)
        return refusal;
    PhoneBook& book = *found;
    const QList<Arg> a = splitArgs(c.args);
    const QByteArray range = '(' + QByteArray::number(book.first) + '-' + QByteArray::number(book.last) + ')';
    auto index = [&](int i, int def, int* v) { return intArg(a, i, def, book.first, book.last, v); };
    if (c.type == Command::Test)
        return ok({"+CPBR: " + range + ',' + QByteArray::number(book.numberLength) + ',' +
                   QByteArray::number(book.textLength)});
    int from, to;
    // A blank first index needs its own test, because intArg would accept it and return -1.
    if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || a[0].empty() || !index(0, -1, &from))
        return cme(21);
    // The second index defaults to the first, so "=5" reads one place; "=5,3" is refused with 21.
    if (!index(1, from, &to) || to < from)
        return cme(21);
    Reply r = ok();
    // Walks the stored entries, not the indexes, so free places give no line and a range without
    // entries answers a bare OK.
    for (auto it = book.entries.cbegin(); it != book.entries.cend(); ++it)
        if (it.key() >= from && it.key() <= to)
            r.lines << "+CPBR: " + QByteArray::number(it.key()) + ',' + teString(it->number) + ',' +
                           QByteArray::number(it->type) + ',' + teString(it->text);
    return r;
}

Reply AtChannel::cpbw(const Command& c)
{
    Reply refusal;
    PhoneBook* found = currentBook(&refusal);
    if (!found)
        return refusal;
    PhoneBook& book = *found;
    const QList<Arg> a = splitArgs(c.args);
    const QByteArray range = '(' + QByteArray::number(book.first) + '-' + QByteArray::number(book.last) + ')';
    auto index = [&](int i, int def, int* v) { return intArg(a, i, def, book.first, book.last, v); };
    if (c.type == Command::Test)
        return ok({"+CPBW: " + range + ',' + QByteArray::number(book.numberLength) + ",(129,145)," +
                   QByteArray::number(book.textLength)});
    if (c.type != Command::Set || a.isEmpty() || a.size() > 4)
        return error();
    const QString number = a.size() > 1 ? teArgument(a[1].value, ucs2(), true) : QString();
    int place;
    // Both "=5" and "=5,\"\"" delete place 5, and deleting a free place also answers OK. An index
    // is required here, unlike for writing.
    if (number.isEmpty()) {  // delete
        if (a[0].empty() || !index(0, -1, &place))
            return cme(21);
        book.entries.remove(place);
        return ok();
    }
    // Without an index the lowest free place is used: with 1 and 2 taken in a book starting at 1,
    // the entry goes to 3. A full book gives 20.
    if (a[0].empty()) {
        place = -1;
        for (int i = book.first; i <= book.last && place < 0; ++i)
            if (!book.entries.contains(i))
                place = i;
        if (place < 0)
            return cme(20);
    } else if (!index(0, -1, &place)) {
        return cme(21);
    }
    PhoneBookEntry entry;
    entry.number = number;
    entry.text = a.size() > 3 ? teArgument(a[3].value, ucs2(), false) : QString();
    // An omitted type follows the number: 145 with a leading '+', otherwise 129. Given types must
    // lie in 128 to 255.
    if (!intArg(a, 2, number.startsWith('+') ? 145 : 129, 128, 255, &entry.type))
        return cme(50);
    // Lengths are counted after decoding, so "0041" is one character, not four.
    if (entry.number.size() > book.numberLength)
        return cme(26);
    if (entry.text.size() > book.textLength)
        return cme(24);
    // Overwrites whatever the place held. All refusals come earlier, so a rejected write leaves
    // the old entry intact.
    book.entries.insert(place, entry);
    return ok();
}

}  // namespace modemsim
