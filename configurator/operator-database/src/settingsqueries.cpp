// The settings queries of DBCommunicator.
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"
#include "cvl/tokenizer.h"
#include "cvl/yieldpoint.h"

namespace cvl {
namespace {

// A row cut once; field n (from 1) as dbField gives it.
QStringList fields(const QString& line) { return line.split(u'#'); }
QString at(const QStringList& f, int n) { return f.value(n - 1); }
int intAt(const QStringList& f, int n) { return text::val(at(f, n)); }

RealSQLDB& connectionOf(const DBCommunicator& comm)
{
    if (!comm.db)
        throw NilObjectException("DBCommunicator: no connection");
    return *comm.db;
}

// The record of a setting type, none for "csd" and any other type.
std::shared_ptr<Config> makeConfig(const QString& type, int id, const QString& name, bool useUser,
                                   const QString& user, bool usePass, const QString& pass, int prio,
                                   const QString& apn)
{
    if (text::same(type, QStringLiteral("csd")))
        return nullptr;
    if (text::same(type, QStringLiteral("gprs"))) {
        auto c = std::make_shared<ConfigGPRS>(id, name, useUser, user, usePass, pass, prio);
        c->apn(apn);
        return c;
    }
    if (text::same(type, QStringLiteral("edge"))) {
        auto c = std::make_shared<ConfigEDGE>(id, name, useUser, user, usePass, pass, prio);
        c->apn(apn);
        return c;
    }
    if (text::same(type, QStringLiteral("umts"))) {
        auto c = std::make_shared<ConfigUMTS>(id, name, useUser, user, usePass, pass, prio);
        c->apn(apn);
        return c;
    }
    if (text::same(type, QStringLiteral("wap"))) {
        auto c = std::make_shared<ConfigWAP>(id, name, useUser, user, usePass, pass, prio);
        c->apnPhoneNumber(apn);
        return c;
    }
    if (text::same(type, QStringLiteral("mms"))) {
        auto c = std::make_shared<ConfigMMS>(id, name, useUser, user, usePass, pass, prio);
        c->apnPhoneNumber(apn);
        return c;
    }
    return nullptr;
}

}  // namespace

QList<std::shared_ptr<Config>> DBCommunicator::getConfigs(const std::shared_ptr<NetworkOperator>& op,
                                                          const QString& type, const QString& kind)
{
    if (!op)
        throw NilObjectException("getConfigs: no operator");
    if (!op->country())
        throw NilObjectException("getConfigs: the operator has no country");
    const QString statement =
        QStringLiteral("SELECT N13, N22, N21, N23, N2, N20, N25, N24, N19, N18, N4, N5, N6, N15 FROM settings WHERE N8=") +
        QString::number(op->mcc()) + QStringLiteral(" AND ") + QStringLiteral("N9") + u'=' + QString::number(op->mnc()) +
        QStringLiteral(" AND ") + QStringLiteral("N7") + u'=' + QString::number(op->country()->isoNumber()) +
        QStringLiteral(" ORDER BY ") + QStringLiteral("N20") + u';';
    const QStringList rows = connectionOf(*this).getLinesFromTable(statement);
    QList<std::shared_ptr<Config>> result;
    for (const QString& row : rows) {
        const QStringList f = fields(row);
        const int owner = intAt(f, 1);
        const QString rowType = decodeDBStr(at(f, 4));
        const QString rowKind = decodeDBStr(at(f, 14));
        if (owner == op->id() && (kind.isEmpty() || text::same(rowKind, kind)) &&
            (type.isEmpty() || text::same(rowType, type))) {
            auto config = makeConfig(rowType, intAt(f, 3), decodeDBStr(at(f, 2)), string2boolean(at(f, 7)),
                                     decodeDBStr(at(f, 8)), string2boolean(at(f, 9)), decodeDBStr(at(f, 10)),
                                     intAt(f, 6), decodeDBStr(at(f, 5)));
            if (config) {
                config->dns1(decodeDBStr(at(f, 11)));
                config->dns2(decodeDBStr(at(f, 12)));
                config->initString(decodeDBStr(at(f, 13)));
                result.append(config);
            }
        }
        CooperativeThreads::yieldPoint();
    }
    return result;
}

std::shared_ptr<Config> DBCommunicator::getConfigFromDB(int id, const QString& type)
{
    // The type goes in as an SQL text literal with its quotes doubled.
    QString stored = encodeDBStr(type);
    stored.replace(u'\'', QStringLiteral("''"));
    const QString statement =
        QStringLiteral("SELECT N22, N2, N20, N25, N24, N19, N18, N4, N5, N6 FROM settings WHERE N21=") +
        QString::number(id) + QStringLiteral(" AND N23='") + stored + QStringLiteral("';");
    const QStringList rows = connectionOf(*this).getLinesFromTable(statement);
    if (rows.isEmpty())
        return nullptr;
    const QStringList f = fields(rows.first());
    auto config = makeConfig(type, id, decodeDBStr(at(f, 1)), string2boolean(at(f, 4)), decodeDBStr(at(f, 5)),
                             string2boolean(at(f, 6)), decodeDBStr(at(f, 7)), intAt(f, 3), decodeDBStr(at(f, 2)));
    if (!config)
        return nullptr;
    config->dns1(decodeDBStr(at(f, 8)));
    config->dns2(decodeDBStr(at(f, 9)));
    config->initString(decodeDBStr(at(f, 10)));
    return config;
}

}  // namespace cvl
