/*
 * Turns a JSON document into a Scenario or into one error message that says where the trouble
 * lies, and holds the small lookups for commands, technologies and operators. fromFile reads the
 * bytes and hands them to fromJson, which takes the sections in a fixed order because later ones
 * lean on earlier ones. They share one Reader, which keeps the first error while parsing runs on
 * to the end. Only there does fromJson choose between the Scenario and nullopt, so values that
 * failed a check do not leave it.
 */
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace modemsim {

// An exact text takes precedence and is compared byte for byte, so the command must come in the
// form that Reader::match stores: normalised and without the leading "AT". With neither text nor
// pattern set, nothing matches. The match argument may be null and is written only when the
// pattern hits; after an exact hit it keeps its old content.
bool CommandMatch::matches(const QByteArray& command, QRegularExpressionMatch* match) const
{
    if (!exact.isEmpty())
        return exact == command;
    if (!regex.pattern().isEmpty()) {
        QRegularExpressionMatch m = regex.match(QString::fromLatin1(command));
        if (m.hasMatch()) {
            if (match)
                *match = m;
            return true;
        }
    }
    return false;
}

// Upper-cases and drops spaces outside double quotes only, since quoted text is data: at+cops=1,
// 0,"My Net" becomes AT+COPS=1,0,"My Net". After a quote that is never closed, the rest is copied
// unchanged.
QByteArray normaliseCommand(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    bool quoted = false;
    for (char c : text) {
        // The flag flips before the quote itself is copied. That does no harm, as a quote is
        // neither a space nor changed by toupper.
        if (c == '"')
            quoted = !quoted;
        if (!quoted && c == ' ')
            continue;
        out.append(quoted ? c : char(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// Maps several names to one number, after trimming and ignoring case. An unknown name gives -1,
// which callers must handle before they use the result as an act value.
int actForTechnology(const QString& name)
{
    static const QMap<QString, int> table{
        {"GSM", 0}, {"GPRS", 0}, {"GSM COMPACT", 1}, {"UMTS", 2}, {"UTRAN", 2}, {"WCDMA", 2},
        {"EDGE", 3}, {"HSDPA", 4}, {"HSUPA", 5}, {"HSPA", 6}, {"HSDPA+HSUPA", 6}, {"LTE", 7}};
    return table.value(name.trimmed().toUpper(), -1);
}

// Goes back from the number to one name only, so a round trip need not return the same text:
// "WCDMA" gives 2, and 2 gives "UMTS". The position in the list is the act value, so the order
// must agree with the table in actForTechnology. Numbers outside 0 to 7 give a null string.
QString technologyForAct(int act)
{
    static const char* names[] = {"GSM", "GSM COMPACT", "UMTS", "EDGE", "HSDPA", "HSUPA", "HSPA", "LTE"};
    return act >= 0 && act < 8 ? QString::fromLatin1(names[act]) : QString();
}

// Returns the first entry with this number, or nullptr. The pointer leads into the operators list,
// so it must not be used after that list changes or the Scenario is gone.
const Operator* Scenario::findOperator(const QString& numeric) const
{
    for (const Operator& op : operators)
        if (op.numeric == numeric)
            return &op;
    return nullptr;
}

namespace {

// Collects the first error; every reader returns a default once one is set.
struct Reader {
    QString error;

    // Only the first error is kept, so what the user sees is the earliest problem and not one that
    // follows from it. Failing does not stop the parse; callers carry on with whatever value the
    // reader returned.
    void fail(const QString& where, const QString& what)
    {
        if (error.isEmpty())
            error = where + ": " + what;
    }
    // A missing key and an explicit null both mean "use the default", here and in the other
    // readers. An empty string counts as a value and replaces the default.
    QString string(const QJsonObject& o, const char* key, const QString& where, const QString& def = {})
    {
        QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return def;
        if (v.isString())
            return v.toString();
        fail(where + "." + key, "must be a string");
        return def;
    }
    // The range applies to values in the document, not to def. That lets a caller pass a default
    // outside the range.
    int integer(const QJsonObject& o, const char* key, const QString& where, int def, int min = INT_MIN, int max = INT_MAX)
    {
        QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return def;
        // JSON has one number type, so a whole number is recognised by surviving the trip through
        // qint64: 5.0 passes as 5, while 5.5 becomes 5 and fails the comparison.
        if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble()))) {
            fail(where + "." + key, "must be a whole number");
            return def;
        }
        qint64 n = qint64(v.toDouble());
        if (n < min || n > max) {
            fail(where + "." + key, QString("must lie between %1 and %2").arg(min).arg(max));
            return def;
        }
        return int(n);
    }
    double number(const QJsonObject& o, const char* key, const QString& where, double def)
    {
        QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return def;
        if (!v.isDouble()) {
            fail(where + "." + key, "must be a number");
            return def;
        }
        return v.toDouble();
    }
    bool boolean(const QJsonObject& o, const char* key, const QString& where, bool def)
    {
        QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return def;
        if (!v.isBool()) {
            fail(where + "." + key, "must be true or false");
            return def;
        }
        return v.toBool();
    }
    // A wrong type is reported and then read as an empty object, so the caller can go on reading
    // keys and gets defaults for them. array works the same way with an empty list.
    QJsonObject object(const QJsonObject& o, const char* key, const QString& where)
    {
        QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isObject())
            fail(where + "." + key, "must be an object");
        return v.toObject();
    }
    QJsonArray array(const QJsonObject& o, const char* key, const QString& where)
    {
        QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isArray())
            fail(where + "." + key, "must be a list");
        return v.toArray();
    }
    // Takes a value and not a key, because some callers walk over objects whose keys are free. A
    // single string is short for a list of one, and one element that is not a string discards the
    // whole list.
    QStringList lines(const QJsonValue& v, const QString& where)
    {
        if (v.isUndefined() || v.isNull())
            return {};
        if (v.isString())
            return {v.toString()};
        QStringList out;
        if (!v.isArray()) {
            fail(where, "must be a string or a list of strings");
            return out;
        }
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString()) {
                fail(where, "must hold strings only");
                return {};
            }
            out << e.toString();
        }
        return out;
    }
    // Rejects keys that are not listed, so that a misspelt key is an error and not a default
    // silently used. A key added to a section must be added to its list here too, or scenarios
    // that use it will be refused.
    void keys(const QJsonObject& o, const QString& where, std::initializer_list<const char*> allowed)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (const char* k : allowed)
                known = known || it.key() == QLatin1String(k);
            if (!known)
                fail(where, "unknown key \"" + it.key() + "\"");
        }
    }
    CommandMatch match(const QJsonObject& o, const QString& where)
    {
        CommandMatch m;
        QString exact = string(o, "command", where);
        QString pattern = string(o, "match", where);
        // The two tests are equal when both texts are given and when both are missing; either way
        // the rule cannot be decided.
        if (exact.isEmpty() == pattern.isEmpty()) {
            fail(where, "needs exactly one of \"command\" or \"match\"");
            return m;
        }
        if (!exact.isEmpty()) {
            // Normalising comes first so that "at" in any case, or with spaces between, is
            // recognised as the prefix. "at +cgmi" becomes "AT+CGMI" and is stored as "+CGMI".
            QByteArray e = normaliseCommand(exact.toLatin1());
            if (e.startsWith("AT"))
                e = e.mid(2);
            m.exact = e;
        } else {
            // The pattern must cover the whole command, not a part of it. Unlike the exact text it
            // is neither normalised nor stripped, and it is case sensitive, so it has to be
            // written for the form in which commands reach matches.
            m.regex = QRegularExpression(QRegularExpression::anchoredPattern(pattern));
            if (!m.regex.isValid())
                fail(where + ".match", "bad regular expression: " + m.regex.errorString());
        }
        return m;
    }
    // Accepts the number or its name in any case; the position in names is the number, so "STO
    // SENT" gives 3. A missing status counts as 1, "REC READ".
    int simStatus(const QJsonValue& v, const QString& where)
    {
        if (v.isUndefined() || v.isNull())
            return 1;
        if (v.isDouble() && v.toInt() >= 0 && v.toInt() <= 3)
            return v.toInt();
        static const QStringList names{"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};
        int i = names.indexOf(v.toString().toUpper());
        if (i < 0)
            fail(where, "status must be 0..3 or \"REC UNREAD\", \"REC READ\", \"STO UNSENT\", \"STO SENT\"");
        return i < 0 ? 1 : i;
    }
};

// network.makerCfunRadioOn: maker +CFUN levels (5 to 127) that keep the radio on.
void readMakerCfunLevels(Reader& r, const QJsonObject& net, Scenario& s)
{
    const QJsonValue v = net.value("makerCfunRadioOn");
    if (v.isUndefined() || v.isNull())
        return;
    if (!v.isArray()) {
        r.fail("network.makerCfunRadioOn", "must be a list of numbers");
        return;
    }
    for (const QJsonValue& level : v.toArray()) {
        // toInt gives -1 for anything that is not a whole number, which the lower bound then
        // rejects.
        const int n = level.toInt(-1);
        if (!level.isDouble() || n < 5 || n > 127 || level.toDouble() != double(n)) {
            r.fail("network.makerCfunRadioOn", "levels are whole numbers from 5 to 127");
            return;
        }
        s.makerCfunRadioOn.append(n);
    }
}

// Empty text is not hex here, so a stored message without a "pdu" is refused as well. The even
// length makes sure that the digits form whole octets.
bool isHex(const QByteArray& s)
{
    if (s.isEmpty() || s.size() % 2)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// "phonebook": {"SM": {"first": 1, "last": 250, "numberLength": 40, "textLength": 18,
//                       "entries": [{"index": 1, "number": "+49...", "type": 145, "text": "..."}]}}
void readPhoneBooks(Reader& r, const QJsonObject& root, Scenario& s)
{
    const QJsonObject books = r.object(root, "phonebook", "scenario");
    for (auto it = books.begin(); it != books.end(); ++it) {
        const QString where = "phonebook." + it.key();
        if (!it.value().isObject()) {
            r.fail(where, "must be an object");
            continue;
        }
        const QJsonObject o = it.value().toObject();
        r.keys(o, where, {"first", "last", "numberLength", "textLength", "entries", "note"});
        PhoneBook book;
        // The bounds come before the entries because each entry is checked against them. Members
        // of the fresh book serve as defaults, so a key left out keeps the value PhoneBook starts
        // with.
        book.first = r.integer(o, "first", where, book.first, 0, 100000);
        book.last = r.integer(o, "last", where, book.last, 0, 100000);
        book.numberLength = r.integer(o, "numberLength", where, book.numberLength, 1, 1000);
        book.textLength = r.integer(o, "textLength", where, book.textLength, 1, 1000);
        if (book.last < book.first)
            r.fail(where + ".last", "lies before first");
        const QJsonArray entries = r.array(o, "entries", where);
        for (int i = 0; i < entries.size(); ++i) {
            const QString ew = QString("%1.entries[%2]").arg(where).arg(i);
            const QJsonObject e = entries.at(i).toObject();
            r.keys(e, ew, {"index", "number", "type", "text"});
            // A missing index becomes -1. As first cannot be below 0, that always lies outside the
            // book, so entries must name their index; an element that is not an object ends the
            // same way.
            const int index = r.integer(e, "index", ew, -1, -1, 100000);
            PhoneBookEntry entry;
            entry.number = r.string(e, "number", ew);
            // Without a type, the number decides: a leading plus gives 145, anything else 129. The
            // plus stays in entry.number and counts towards numberLength below.
            entry.type = r.integer(e, "type", ew, entry.number.startsWith('+') ? 145 : 129, 128, 255);
            entry.text = r.string(e, "text", ew);
            if (index < book.first || index > book.last)
                r.fail(ew + ".index", "lies outside the phone book");
            else if (book.entries.contains(index))
                r.fail(ew + ".index", QString("%1 is used twice").arg(index));
            else if (entry.number.size() > book.numberLength || entry.text.size() > book.textLength)
                r.fail(ew, "is longer than the phone book allows");
            // The entry goes in even after a failure, which does not matter because fromJson then
            // discards the whole Scenario.
            book.entries.insert(index, entry);
        }
        // Stored in upper case, so "sm" and "SM" in the document name the same book.
        s.phoneBooks.insert(it.key().toUpper(), book);
    }
}

}  // namespace

// folder is the base for relative file names in the document. error may be null, and it is written
// only on failure, so callers must go by the returned optional and not by the text.
std::optional<Scenario> Scenario::fromJson(const QByteArray& json, const QString& folder, QString* error)
{
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // Two different faults share this exit: broken JSON, reported with its offset, and valid JSON
    // whose top level is not an object, such as a list.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = pe.error != QJsonParseError::NoError
                ? QString("scenario is not valid JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString())
                : QString("scenario must be a JSON object");
        return std::nullopt;
    }
    Reader r;
    Scenario s;
    s.folder = folder;
    const QJsonObject root = doc.object();
    r.keys(root, "scenario", {"name", "description", "identity", "ports", "defaults", "sim", "network", "data", "sms",
                              "vendor", "faults", "notify", "timing", "phonebook"});
    s.name = r.string(root, "name", "scenario");

    const QJsonObject id = r.object(root, "identity", "scenario");
    r.keys(id, "identity", {"manufacturer", "model", "revision", "imei", "info", "gcap"});
    // The current member is passed as the default, here and in the sections below, so the values
    // Scenario starts with apply to keys the document leaves out.
    s.manufacturer = r.string(id, "manufacturer", "identity", s.manufacturer);
    s.model = r.string(id, "model", "identity", s.model);
    s.revision = r.string(id, "revision", "identity", s.revision);
    s.imei = r.string(id, "imei", "identity", s.imei);
    s.gcap = r.string(id, "gcap", "identity", s.gcap);
    const QJsonObject info = r.object(id, "info", "identity");
    // The keys under info are free and are taken over as written; only their values are checked.
    for (auto it = info.begin(); it != info.end(); ++it)
        s.info.insert(it.key(), r.lines(it.value(), "identity.info." + it.key()));

    const QJsonArray ports = r.array(root, "ports", "scenario");
    for (int i = 0; i < ports.size(); ++i) {
        const QString where = QString("ports[%1]").arg(i);
        const QJsonObject p = ports.at(i).toObject();
        r.keys(p, where, {"name", "role", "link", "file", "rate", "loop", "keepLineEnds", "restartOn"});
        PortSpec portSpec;
        portSpec.name = r.string(p, "name", where);
        // The character class is negated, so one character outside the set is enough to refuse the
        // name. The test for an empty name is needed because nothing in it could match.
        if (portSpec.name.isEmpty() || portSpec.name.contains(QRegularExpression("[^A-Za-z0-9_.-]")))
            r.fail(where + ".name", "must be a simple name (letters, digits, _ . -)");
        const QString role = r.string(p, "role", where, "at");
        if (role == "at")
            portSpec.role = PortSpec::Role::At;
        else if (role == "nmea")
            portSpec.role = PortSpec::Role::Nmea;
        else
            r.fail(where + ".role", "must be \"at\" or \"nmea\"");
        portSpec.link = r.string(p, "link", where);
        portSpec.nmeaFile = r.string(p, "file", where);
        // Resolved against the scenario's folder, so the result does not depend on the directory
        // the program was started from. Absolute paths stay as they are.
        if (!portSpec.nmeaFile.isEmpty() && QFileInfo(portSpec.nmeaFile).isRelative())
            portSpec.nmeaFile = QDir(folder).filePath(portSpec.nmeaFile);
        portSpec.rate = r.number(p, "rate", where, portSpec.rate);
        if (portSpec.rate <= 0 || portSpec.rate > 10000)
            r.fail(where + ".rate", "must lie between 0 and 10000 sentences a second");
        portSpec.loop = r.boolean(p, "loop", where, portSpec.loop);
        portSpec.keepLineEnds = r.boolean(p, "keepLineEnds", where, false);
        // Compiled only when given, so restartOn otherwise keeps an empty pattern. It must match a
        // whole text and, unlike a "match" pattern, ignores case.
        if (const QString restart = r.string(p, "restartOn", where); !restart.isEmpty()) {
            portSpec.restartOn = QRegularExpression(QRegularExpression::anchoredPattern(restart),
                                                    QRegularExpression::CaseInsensitiveOption);
            if (!portSpec.restartOn.isValid())
                r.fail(where + ".restartOn", "is no valid pattern: " + portSpec.restartOn.errorString());
        }
        if (portSpec.role == PortSpec::Role::Nmea && portSpec.nmeaFile.isEmpty())
            r.fail(where, "an NMEA port needs a \"file\"");
        // Runs before the port is appended, so a port is not compared with itself. Names must be
        // unique because faults refer to ports by name.
        for (const PortSpec& other : s.ports)
            if (other.name == portSpec.name)
                r.fail(where + ".name", "\"" + portSpec.name + "\" is used twice");
        s.ports << portSpec;
    }
    // Covers a missing list as well as an empty one, so a Scenario has at least one port. The
    // values are given by position: a change to the order of PortSpec's fields must be repeated
    // here.
    if (s.ports.isEmpty())
        s.ports << PortSpec{"modem", PortSpec::Role::At, QString(), QString(), 10.0, true, false, QRegularExpression()};

    const QJsonObject def = r.object(root, "defaults", "scenario");
    r.keys(def, "defaults", {"echo", "verbose", "cmee"});
    s.echo = r.boolean(def, "echo", "defaults", s.echo);
    s.verbose = r.boolean(def, "verbose", "defaults", s.verbose);
    s.cmee = r.integer(def, "cmee", "defaults", s.cmee, 0, 2);

    const QJsonObject sim = r.object(root, "sim", "scenario");
    r.keys(sim, "sim", {"state", "pin", "puk", "pinAttempts", "pukAttempts", "lockEnabled", "imsi", "iccid", "msisdn"});
    const QString state = r.string(sim, "state", "sim", "ready").toLower();
    static const QMap<QString, SimState> states{{"ready", SimState::Ready}, {"pin", SimState::Pin}, {"puk", SimState::Puk},
                                                {"absent", SimState::Absent}, {"failure", SimState::Failure}};
    if (!states.contains(state))
        r.fail("sim.state", "must be one of ready, pin, puk, absent, failure");
    // An unknown state has already been reported; the fallback only gives the rest of the parse a
    // defined value.
    s.simState = states.value(state, SimState::Ready);
    s.pin = r.string(sim, "pin", "sim", s.pin);
    s.puk = r.string(sim, "puk", "sim", s.puk);
    s.pinAttempts = r.integer(sim, "pinAttempts", "sim", s.pinAttempts, 0, 10);
    s.pukAttempts = r.integer(sim, "pukAttempts", "sim", s.pukAttempts, 0, 10);
    // The default follows from the state, which is why that is read first: a SIM waiting for its
    // PIN or PUK has the lock on, one in another state has it off. An explicit lockEnabled
    // overrides this.
    s.pinLockEnabled = r.boolean(sim, "lockEnabled", "sim", s.simState == SimState::Pin || s.simState == SimState::Puk);
    s.imsi = r.string(sim, "imsi", "sim", s.imsi);
    s.iccid = r.string(sim, "iccid", "sim", s.iccid);
    s.msisdn = r.string(sim, "msisdn", "sim");

    const QJsonObject net = r.object(root, "network", "scenario");
    r.keys(net, "network", {"stat", "psStat", "lac", "ci", "act", "technology", "reportAct", "operator", "operators",
                            "copsTrailer", "rssi", "ber", "cfun", "registerDelayMs",
                            "makerCfunRadioOn"});
    s.stat = r.integer(net, "stat", "network", s.stat, 0, 11);
    // Read only when the key is there; otherwise psStat keeps what Scenario starts with and does
    // not become 0.
    if (net.contains("psStat"))
        s.psStat = r.integer(net, "psStat", "network", 0, 0, 11);
    s.lac = r.string(net, "lac", "network", s.lac).toUpper();
    s.ci = r.string(net, "ci", "network", s.ci).toUpper();
    s.act = r.integer(net, "act", "network", s.act, 0, 7);
    // A technology name wins over a numeric act when both are given: act 7 with technology "UMTS"
    // ends as 2. An unknown name is an error and leaves act alone.
    if (net.contains("technology")) {
        int act = actForTechnology(r.string(net, "technology", "network"));
        if (act < 0)
            r.fail("network.technology", "unknown technology (GSM, EDGE, UMTS, HSDPA, HSUPA, HSPA, LTE)");
        else
            s.act = act;
    }
    s.reportAct = r.boolean(net, "reportAct", "network", s.reportAct);
    s.operatorNumeric = r.string(net, "operator", "network");
    s.copsTrailer = r.string(net, "copsTrailer", "network", s.copsTrailer);
    s.rssi = r.integer(net, "rssi", "network", s.rssi, 0, 99);
    s.ber = r.integer(net, "ber", "network", s.ber, 0, 99);
    s.cfun = r.integer(net, "cfun", "network", s.cfun, 0, 127);
    s.registerDelayMs = r.integer(net, "registerDelayMs", "network", 0, 0, 600000);
    readMakerCfunLevels(r, net, s);
    const QJsonArray ops = r.array(net, "operators", "network");
    for (int i = 0; i < ops.size(); ++i) {
        const QString where = QString("network.operators[%1]").arg(i);
        const QJsonObject o = ops.at(i).toObject();
        r.keys(o, where, {"numeric", "long", "short", "act", "technology", "status"});
        Operator op;
        op.numeric = r.string(o, "numeric", where);
        if (op.numeric.isEmpty())
            r.fail(where + ".numeric", "is required");
        op.longName = r.string(o, "long", where);
        op.shortName = r.string(o, "short", where);
        // An operator without its own act takes the network's, so act and technology above must be
        // settled before this loop.
        op.act = r.integer(o, "act", where, s.act, 0, 7);
        if (o.contains("technology"))
            op.act = qMax(0, actForTechnology(r.string(o, "technology", where)));
        const QString st = r.string(o, "status", where, "available");
        static const QStringList names{"unknown", "available", "current", "forbidden"};
        // The position in names becomes the stored number: "available" is 1 and "forbidden" is 3.
        // Here the case of the letters matters.
        op.status = names.indexOf(st);
        if (op.status < 0)
            r.fail(where + ".status", "must be unknown, available or forbidden");
        s.operators << op;
    }
    // Must follow the loop, as it looks the number up in the finished list. Naming an operator
    // without listing any is therefore an error.
    if (!s.operatorNumeric.isEmpty() && !s.findOperator(s.operatorNumeric))
        r.fail("network.operator", "\"" + s.operatorNumeric + "\" is not in network.operators");
    // With no choice made, the first listed operator is used, so the order in the document
    // matters. With none listed, the number stays empty.
    if (s.operatorNumeric.isEmpty() && !s.operators.isEmpty())
        s.operatorNumeric = s.operators.first().numeric;

    const QJsonObject data = r.object(root, "data", "scenario");
    r.keys(data, "data", {"connectSpeed", "echo"});
    // Read as a floating number and cut to a whole one, so speeds above the int range that integer
    // allows can be given.
    s.connectSpeed = qint64(r.number(data, "connectSpeed", "data", double(s.connectSpeed)));
    s.dataEcho = r.boolean(data, "echo", "data", s.dataEcho);

    const QJsonObject sms = r.object(root, "sms", "scenario");
    r.keys(sms, "sms", {"smsc", "smscType", "storages", "preferred", "messages", "messageReference"});
    s.smsc = r.string(sms, "smsc", "sms");
    s.smscType = r.integer(sms, "smscType", "sms", s.smscType, 0, 255);
    s.messageReference = r.integer(sms, "messageReference", "sms", 0, 0, 255);
    if (sms.contains("storages")) {
        // Storages in the document replace the initial set and are not merged with it, so a
        // storage left out does not exist.
        s.storages.clear();
        const QJsonObject st = r.object(sms, "storages", "sms");
        for (auto it = st.begin(); it != st.end(); ++it) {
            // The readers look values up by key, so the bare number is wrapped in a small object
            // to reuse integer and its range check.
            QJsonObject holder{{"n", it.value()}};
            s.storages.insert(it.key().toUpper(), r.integer(holder, "n", "sms.storages." + it.key(), 0, 1, 1000));
        }
    }
    if (sms.contains("preferred")) {
        s.preferred = r.lines(sms.value("preferred"), "sms.preferred");
        if (s.preferred.size() != 3)
            r.fail("sms.preferred", "must name three storages (read/delete, write/send, receive)");
    }
    // Runs for the initial names as well as for given ones. A scenario whose own storages lack one
    // of the initial names must therefore set "preferred" too. The loop variable is a reference,
    // so the upper-case form is written back and fits the upper-case storage keys.
    for (QString& p : s.preferred) {
        p = p.toUpper();
        if (!s.storages.contains(p))
            r.fail("sms.preferred", "\"" + p + "\" is not in sms.storages");
    }
    const QJsonArray msgs = r.array(sms, "messages", "sms");
    for (int i = 0; i < msgs.size(); ++i) {
        const QString where = QString("sms.messages[%1]").arg(i);
        const QJsonObject m = msgs.at(i).toObject();
        r.keys(m, where, {"storage", "index", "status", "pdu", "note"});
        StoredSms msg;
        // The third preferred storage, the one for receiving, is the default, so this has to come
        // after preferred is read. "SM" steps in only when fewer than three names are there.
        msg.storage = r.string(m, "storage", where, s.preferred.value(2, "SM")).toUpper();
        msg.index = r.integer(m, "index", where, -1, -1, 100000);
        msg.status = r.simStatus(m.value("status"), where + ".status");
        msg.pdu = r.string(m, "pdu", where).toLatin1().toUpper();
        if (!isHex(msg.pdu))
            r.fail(where + ".pdu", "must be hexadecimal text");
        if (!s.storages.contains(msg.storage))
            r.fail(where + ".storage", "\"" + msg.storage + "\" is not in sms.storages");
        // A message without an index goes after the highest one used so far in its storage: with 1
        // and 4 taken it gets 5, and the gap at 2 stays open. Only messages earlier in the list
        // count, so a later one that asks for 5 is reported as a duplicate.
        if (msg.index < 0) {
            int next = 1;
            for (const StoredSms& o : s.messages)
                if (o.storage == msg.storage)
                    next = qMax(next, o.index + 1);
            msg.index = next;
        }
        // An index need only be unique within its storage; the same number in two storages is
        // fine.
        for (const StoredSms& o : s.messages)
            if (o.storage == msg.storage && o.index == msg.index)
                r.fail(where + ".index", QString("%1 is used twice in %2").arg(msg.index).arg(msg.storage));
        // Indexes run from 1 to the capacity, so an explicit 0 fails here. An automatic index can
        // fail too, once the storage is full.
        if (msg.index < 1 || msg.index > s.storages.value(msg.storage))
            r.fail(where + ".index", "lies outside the storage");
        s.messages << msg;
    }

    readPhoneBooks(r, root, s);

    const QJsonArray vendor = r.array(root, "vendor", "scenario");
    for (int i = 0; i < vendor.size(); ++i) {
        const QString where = QString("vendor[%1]").arg(i);
        const QJsonObject v = vendor.at(i).toObject();
        r.keys(v, where, {"command", "match", "reply", "result", "note"});
        VendorReply vr;
        vr.match = r.match(v, where);
        vr.lines = r.lines(v.value("reply"), where + ".reply");
        // Without a result the reply ends in "OK". The lines may be missing as well, which leaves
        // just the result.
        vr.result = r.string(v, "result", where, "OK");
        s.vendor << vr;
    }

    const QJsonArray faults = r.array(root, "faults", "scenario");
    for (int i = 0; i < faults.size(); ++i) {
        const QString where = QString("faults[%1]").arg(i);
        const QJsonObject f = faults.at(i).toObject();
        r.keys(f, where, {"command", "match", "kind", "code", "result", "lines", "bytes", "pieces", "delayMs", "port",
                          "skip", "count", "note"});
        Fault fault;
        fault.match = r.match(f, where);
        static const QMap<QString, Fault::Kind> kinds{
            {"error", Fault::Kind::Error}, {"cme", Fault::Kind::CmeError}, {"cms", Fault::Kind::CmsError},
            {"result", Fault::Kind::Result}, {"silence", Fault::Kind::Silence}, {"split", Fault::Kind::Split},
            {"cr-only", Fault::Kind::CrOnly}, {"urc", Fault::Kind::Urc}, {"garbage", Fault::Kind::Garbage},
            {"drop", Fault::Kind::Drop}, {"delay", Fault::Kind::Delay}};
        const QString kind = r.string(f, "kind", where);
        if (!kinds.contains(kind))
            r.fail(where + ".kind", "must be one of " + QStringList(kinds.keys()).join(", "));
        // For an unknown kind, value returns the enumerator with value 0. The error above keeps
        // such a fault from being used.
        fault.kind = kinds.value(kind);
        fault.code = r.integer(f, "code", where, 0, 0, 1000);
        // One field serves two keys: for a urc it holds the lines joined by newlines, for every
        // other kind the "result" text. Code that reads text has to look at kind first.
        fault.text = fault.kind == Fault::Kind::Urc ? r.lines(f.value("lines"), where + ".lines").join('\n')
                                                    : r.string(f, "result", where);
        fault.bytes = r.string(f, "bytes", where).toLatin1();
        fault.pieces = r.integer(f, "pieces", where, 2, 2, 1000);
        fault.delayMs = r.integer(f, "delayMs", where, 0, 0, 600000);
        fault.port = r.string(f, "port", where);
        fault.skip = r.integer(f, "skip", where, 0, 0, INT_MAX);
        fault.count = r.integer(f, "count", where, 0, 0, INT_MAX);
        if (fault.kind == Fault::Kind::Result && fault.text.isEmpty())
            r.fail(where + ".result", "a result fault needs the result text");
        if (fault.kind == Fault::Kind::Urc && fault.text.isEmpty())
            r.fail(where + ".lines", "a urc fault needs lines");
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        if (fault.kind == Fault::Kind::Garbage && fault.bytes.isEmpty())
            fault.bytes = QByteArray("\x00\xff\x7e\x13#~", 6);
        s.faults << fault;
    }

    const QJsonObject notify = r.object(root, "notify", "scenario");
    r.keys(notify, "notify", {"signal", "registration"});
    // Keys other than the two allowed were reported above, so this plain copy needs no second
    // test.
    for (auto it = notify.begin(); it != notify.end(); ++it)
        s.notify.insert(it.key(), r.lines(it.value(), "notify." + it.key()));

    const QJsonObject timing = r.object(root, "timing", "scenario");
    r.keys(timing, "timing", {"replyDelayMs", "escapeGuardMs", "maxLineLength"});
    s.replyDelayMs = r.integer(timing, "replyDelayMs", "timing", 0, 0, 600000);
    s.escapeGuardMs = r.integer(timing, "escapeGuardMs", "timing", s.escapeGuardMs, 0, 255 * 20);
    s.maxLineLength = r.integer(timing, "maxLineLength", "timing", s.maxLineLength, 40, 65536);

    // Checked last against the finished port list, which includes the default port: a fault may
    // name "modem" although the document has no ports. An empty name is accepted and ties the
    // fault to no port.
    for (const Fault& f : s.faults) {
        bool known = f.port.isEmpty();
        for (const PortSpec& p : s.ports)
            known = known || p.name == f.port;
        if (!known)
            r.fail("faults", "port \"" + f.port + "\" is not in ports");
    }

    // The one place where a recorded error takes effect. A check added to a section must go
    // through fail before this point, or it will not stop the Scenario from being returned.
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    return s;
}

std::optional<Scenario> Scenario::fromFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read scenario " + path + ": " + f.errorString();
        return std::nullopt;
    }
    // The scenario file's own folder becomes the base for its relative paths, made absolute so
    // that a later change of working directory has no effect on them.
    auto s = fromJson(f.readAll(), QFileInfo(path).absolutePath(), error);
    // Puts the file name in front of the message, which fromJson cannot do as it sees only the
    // bytes and the folder. The open failure above names the path itself and returns earlier, so
    // the path is not given twice.
    if (!s && error)
        *error = path + ": " + *error;
    return s;
}

}  // namespace modemsim
