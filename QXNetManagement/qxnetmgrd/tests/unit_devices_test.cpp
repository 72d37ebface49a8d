// The daemon unit's device list against the modems it must dial: the tty kind table of the USB id
// table, the GSM device kit's port pattern and the generated unit hold together.
#include "ModemTtys.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A failed open is recorded but does not stop the test, as a fatal assertion cannot be used in a
// function that returns a value. The caller then gets a list with one empty string. A file ending
// in a newline also yields an empty last entry, so callers must tolerate blank lines.
QStringList lines(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll()).split(u'\n');
}

// "vendor:product" -> tty kind, from the kind table.
QMap<QString, QString> kindTable()
{
    QMap<QString, QString> table;
    for (const QString& line : lines(QStringLiteral(MODEM_TTY_KINDS_PATH))) {
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        // simplified() folds runs of spaces and tabs into one space, so the columns may be aligned
        // freely. The third field is counted but not read.
        const QStringList f = line.simplified().split(u' ');
        EXPECT_EQ(f.size(), 3) << line.toStdString();
        // A repeated id fails the test, yet the loop goes on and the later line's kind replaces
        // the earlier one.
        EXPECT_FALSE(table.contains(f.value(0))) << "twice: " << line.toStdString();
        table.insert(f.value(0), f.value(1));
    }
    return table;
}

QSet<QString> ruleIds()
{
    // A line starting with ATTRS{idVendor}=="0af0", ATTRS{idProduct}=="6711" gives "0af0:6711",
    // the same form as the keys of kindTable(), so the two can be compared. Upper-case digits or
    // another order of the attributes would not match.
    static const QRegularExpression id(
        QString::fromLatin1(R"re(^ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})")re"));
    QSet<QString> ids;
    for (const QString& line : lines(QStringLiteral(MODEM_RULES_PATH))) {
        const auto m = id.match(line);
        if (m.hasMatch())
            ids.insert(m.captured(1) + u':' + m.captured(2));
    }
    return ids;
}

// The char-<kind> entries of the unit's DeviceAllow lines.
QSet<QString> unitCharKinds()
{
    // The pattern spans the whole line: "DeviceAllow=char-ttyUSB rw" gives "ttyUSB", while a
    // device path or an entry with other access rights is passed over.
    static const QRegularExpression allow(QStringLiteral(R"(^DeviceAllow=char-([A-Za-z0-9_-]+) rw$)"));
    QSet<QString> kinds;
    for (const QString& line : lines(QStringLiteral(SERVICE_UNIT_PATH))) {
        const auto m = allow.match(line);
        if (m.hasMatch())
            kinds.insert(m.captured(1));
    }
    return kinds;
}

}  // namespace

TEST(UnitDevices, EveryModemOfTheIdTableHasItsTtyKindAndTheKitAndTheUnitAllowEach)
{
    const auto table = kindTable();
    const auto ids = ruleIds();
    // Without this, a rules file with no matching line and an empty kind table would compare as
    // equal.
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()), ids) << "the kind table and the id table name other modems";

    const QRegularExpression kitPattern(QString::fromLatin1(qxgsmkit::kModemTtyPattern));
    ASSERT_TRUE(kitPattern.isValid());
    const QSet<QString> allowed = unitCharKinds();
    // Many ids share a kind, so the set has each kind checked once.
    QSet<QString> kinds;
    for (const QString& kind : table)
        kinds.insert(kind);
    for (const QString& kind : std::as_const(kinds)) {
        SCOPED_TRACE(kind.toStdString());
        // Port numbers of one digit and of several must both match.
        EXPECT_TRUE(kitPattern.match(kind + QStringLiteral("0")).hasMatch());
        EXPECT_TRUE(kitPattern.match(kind + QStringLiteral("12")).hasMatch());
        EXPECT_TRUE(allowed.contains(kind));
    }
    // The hso-driven modems: their ports are /dev/ttyHS<n>.
    EXPECT_EQ(std::count(table.begin(), table.end(), QStringLiteral("ttyHS")), 10);
    EXPECT_EQ(table.value(QStringLiteral("0af0:6711")), QStringLiteral("ttyHS"));
}

TEST(UnitDevices, TheUnitAllowsExactlyTheKitsKindsAndThePseudoTerminals)
{
    static const QRegularExpression alternatives(QStringLiteral(R"(^\^\(([A-Za-z|]+)\)\[0-9\]\+\$$)"));
    const auto m = alternatives.match(QString::fromLatin1(qxgsmkit::kModemTtyPattern));
    // The split below relies on the shape "^(A|B)[0-9]+$", so a pattern written in another way
    // stops the test here.
    ASSERT_TRUE(m.hasMatch()) << qxgsmkit::kModemTtyPattern;
    QSet<QString> expected;
    for (const QString& kind : m.captured(1).split(u'|'))
        expected.insert(kind);
    expected.insert(QStringLiteral("pts"));
    // Equality also catches a kind that the unit allows and the kit does not know, which the test
    // above lets through.
    EXPECT_EQ(unitCharKinds(), expected);

    const QRegularExpression kitPattern(QString::fromLatin1(qxgsmkit::kModemTtyPattern));
    // Near misses: a foreign kind, a missing number, a letter before the number and a prefix
    // before the kind.
    for (const char* name : {"ttyS0", "tty1", "ttyUSB", "ttyHSx1", "xttyACM0"})
        EXPECT_FALSE(kitPattern.match(QString::fromLatin1(name)).hasMatch()) << name;
}

TEST(UnitDevices, TheUnitLoadsTheDriverOfEveryKindBeforeItStarts)
{
    // The module that gives each kind its name in /proc/devices, where systemd looks "char-<kind>"
    // up when the service starts.
    const QMap<QString, QString> registers{{QStringLiteral("ttyUSB"), QStringLiteral("usbserial")},
                                           {QStringLiteral("ttyACM"), QStringLiteral("cdc_acm")},
                                           {QStringLiteral("ttyHS"), QStringLiteral("hso")},
                                           {QStringLiteral("rfcomm"), QStringLiteral("rfcomm")}};
    static const QRegularExpression module(QStringLiteral(R"(^(Wants|After)=modprobe@([A-Za-z0-9_-]+)\.service$)"));
    QSet<QString> wanted, after;
    bool inUnitSection = false;
    for (const QString& line : lines(QStringLiteral(SERVICE_UNIT_PATH))) {
        // Each section header updates the flag, because systemd reads Wants= and After= only in
        // [Unit].
        if (line.startsWith(u'['))
            inUnitSection = line == QStringLiteral("[Unit]");
        const auto m = module.match(line);
        if (!m.hasMatch())
            continue;
        EXPECT_TRUE(inUnitSection) << line.toStdString();
        (m.captured(1) == QStringLiteral("Wants") ? wanted : after).insert(m.captured(2));
    }
    for (const QString& kind : unitCharKinds()) {
        if (kind == QStringLiteral("pts"))
            continue;
        SCOPED_TRACE(kind.toStdString());
        // Fatal for a kind without an entry, since the lookups below would otherwise search for an
        // empty module name.
        ASSERT_TRUE(registers.contains(kind)) << "no driver known for the kind";
        EXPECT_TRUE(wanted.contains(registers.value(kind)));
        EXPECT_TRUE(after.contains(registers.value(kind)));
    }
    // Wants= starts the module load but does not wait for it, and After= orders it but does not
    // start it, so each module needs both.
    EXPECT_EQ(wanted, after);
}
