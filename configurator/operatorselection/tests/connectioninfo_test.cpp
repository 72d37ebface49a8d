// The per-SIM records: their file over three runs, reading back, the operator ID and the roaming
// state of a record.
#include "cvl/connectioninfo.h"
#include "cvl/gsmnetworks.h"
#include "cvl/session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvl;

namespace {

const QString kFirst = QStringLiteral("001010123456789");
const QString kSecond = QStringLiteral("262021234567890");

std::shared_ptr<klConnectionInfo> record(const QString& imsi, const QString& cops, const QString& creg)
{
    auto r = std::make_shared<klConnectionInfo>();
    r->SimCardIMI = imsi;
    r->Cops = cops;
    r->creg = creg;
    return r;
}

class ConnectionInfoStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        GlobalsAndUtils::Ordner_Specific = dir.path() + u'/';
    }
    void TearDown() override { GlobalsAndUtils::Ordner_Specific.clear(); }

    QByteArray file() const
    {
        QFile f(dir.path() + QStringLiteral("/QXTLConnectionInfos.res"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& content) const
    {
        QFile f(dir.path() + QStringLiteral("/QXTLConnectionInfos.res"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // One run of the configurator: read at start, an insert, written at close.
    std::unique_ptr<klConnectionInfoStorage> run(const std::shared_ptr<klConnectionInfo>& r)
    {
        auto store = std::make_unique<klConnectionInfoStorage>();
        store->readConnectioninfoStorage();
        if (r)
            store->insertConnectionInfo(r);
        store->writeConnectioninfostorage();
        return store;
    }

    QTemporaryDir dir;
};

QByteArray item(int i, const QString& plain)
{
    return "ConnectionInfo" + QByteArray::number(i) + "=" + GSMNetworks::F_CVPN(plain).toLatin1() + "\r";
}

}  // namespace

TEST_F(ConnectionInfoStore, ThreeRunsKeepEachSimInPlace)
{
    const QString firstLine = kFirst + QStringLiteral(";+COPS: 0,2,00101;0,1;");
    run(record(kFirst, QStringLiteral("+COPS: 0,2,00101"), QStringLiteral("0,1")));
    EXPECT_EQ(file(), item(0, firstLine) + "ConnectionInfoCount=0\r");
    EXPECT_FALSE(file().contains(kFirst.toLatin1()));  // scrambled

    run(record(kSecond, QStringLiteral("26202"), QStringLiteral("0,5")));
    const QByteArray second = item(1, kSecond + QStringLiteral(";26202;0,5;"));
    EXPECT_EQ(file(), item(0, firstLine) + "ConnectionInfoCount=1\r" + second);

    // The first SIM again, now roaming: its item is rewritten in place, the count stays.
    auto store = run(record(kFirst, QStringLiteral("+COPS: 0,2,\"23201\""), QStringLiteral("1,5")));
    EXPECT_EQ(file(), item(0, kFirst + QStringLiteral(";+COPS: 0,2,\"23201\";1,5;")) + "ConnectionInfoCount=1\r" + second);
    ASSERT_EQ(store->Connections.size(), 2);

    klConnectionInfoStorage reread;
    reread.readConnectioninfoStorage();
    ASSERT_EQ(reread.Connections.size(), 2);
    const auto first = reread.getConnectionInfo(kFirst);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toString(), kFirst + QStringLiteral(";+COPS: 0,2,23201;1,5;"));
    EXPECT_EQ(first->opsid, QStringLiteral("23201"));
    EXPECT_TRUE(first->IsInRoaming());
    EXPECT_EQ(reread.Connections[1]->opsid, QStringLiteral("26202"));
    EXPECT_FALSE(reread.getConnectionInfo(QStringLiteral("999")));
}

TEST_F(ConnectionInfoStore, CountsThatDoNotFitTheItems)
{
    const QByteArray a = item(0, kFirst + QStringLiteral(";00101;0,1;"));
    const QByteArray b = item(1, kSecond + QStringLiteral(";26202;0,5;"));
    struct Case {
        const char* name;
        QByteArray content;
        int records;
    } cases[] = {
        {"count 0", a + "ConnectionInfoCount=0\r", 1},
        {"huge count over two items", a + b + "ConnectionInfoCount=2147483647\r", 2},
        {"count covering a gap", a + item(2, kSecond + QStringLiteral(";;;")) + "ConnectionInfoCount=5\r", 3},
        {"no count", a + b, 0},
        {"negative count", a + "ConnectionInfoCount=-3\r", 0},
        {"count without items", "ConnectionInfoCount=7\r", 0},
    };
    for (const Case& c : cases) {
        writeFile(c.content);
        klConnectionInfoStorage store;
        store.readConnectioninfoStorage();
        EXPECT_EQ(store.Connections.size(), c.records) << c.name;
    }
    // The empty record of a gap keeps the indices in step: the next SIM becomes record 3.
    writeFile(a + item(2, kSecond + QStringLiteral(";;;")) + "ConnectionInfoCount=2\r");
    klConnectionInfoStorage store;
    store.readConnectioninfoStorage();
    ASSERT_EQ(store.Connections.size(), 3);
    EXPECT_EQ(store.Connections[1]->toString(), QStringLiteral(";;;"));
    store.insertConnectionInfo(record(QStringLiteral("234150000000001"), QString(), QString()));
    EXPECT_EQ(store.getValue(QStringLiteral("ConnectionInfoCount")), QStringLiteral("3"));
    EXPECT_TRUE(store.getItem(QStringLiteral("ConnectionInfo3")));
}

TEST_F(ConnectionInfoStore, NothingWrittenWithoutRecords)
{
    run(nullptr);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/QXTLConnectionInfos.res")));
}

TEST(ConnectionInfoRecord, OperatorIdFromCops)
{
    struct Case {
        const char* cops;
        const char* opsid;
        const char* copsAfter;
    } cases[] = {
        {"+COPS: 0,2,\"00101\"", "00101", "+COPS: 0,2,00101"},
        {"+COPS: 0,2,00101", "00101", "+COPS: 0,2,00101"},
        {"COPS: 1,2,\"310410\",2", "310410", "COPS: 1,2,310410,2"},
        {"00101", "00101", "00101"},
        {"310410", "310410", "310410"},
        {"0010", "", "0010"},
        {"+COPS: 0", "", "+COPS: 0"},
        {"00000", "", "00000"},
        {"abcde", "", "abcde"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        klConnectionInfo r;
        r.Cops = QString::fromLatin1(c.cops);
        r.retrieveOpsIDFromCops();
        EXPECT_EQ(r.opsid, QString::fromLatin1(c.opsid)) << c.cops;
        EXPECT_EQ(r.Cops, QString::fromLatin1(c.copsAfter)) << c.cops;
    }
}

TEST(ConnectionInfoRecord, RoamingFromTheRegistration)
{
    // "2,5" roams too, as in the operator detection's own decision.
    const std::pair<const char*, bool> cases[] = {
        {"0,5", true},  {"1,5", true},   {"2,5,\"1F00\",\"0079D903\"", true}, {"CREG: 0,5", true}, {"+CREG: 2,5", true},
        {"0,1", false}, {"1,1", false}, {"2,1,\"10,5\"", false},              {"", false},          {"CREG: 1,1", false},
        {"0,50", false}};
    for (const auto& [creg, roaming] : cases) {
        klConnectionInfo r;
        r.creg = QString::fromLatin1(creg);
        EXPECT_EQ(r.IsInRoaming(), roaming) << creg;
    }
}

TEST(ConnectionInfoRecord, InitFromTheStringForm)
{
    klConnectionInfo r;
    r.init(QStringLiteral("001010123456789;+COPS: 0,2,\"00101\";0,5;"));
    EXPECT_EQ(r.SimCardIMI, QStringLiteral("001010123456789"));
    EXPECT_EQ(r.opsid, QStringLiteral("00101"));
    EXPECT_EQ(r.creg, QStringLiteral("0,5"));
    r.init(QStringLiteral("262021234567890"));  // no ";": only the IMSI changes
    EXPECT_EQ(r.SimCardIMI, QStringLiteral("262021234567890"));
    EXPECT_EQ(r.Cops, QStringLiteral("+COPS: 0,2,00101"));
    EXPECT_EQ(r.creg, QStringLiteral("0,5"));
}
