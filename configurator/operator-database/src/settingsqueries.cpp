// The settings queries of DBCommunicator.
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"
#include "cvl/tokenizer.h"
#include "cvl/yieldpoint.h"

namespace cvl {
namespace {

QString field(const QString& line, int n) { return dbField(line, QStringLiteral("#"), n); }
int intField(const QString& line, int n) { return text::val(field(line, n)); }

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
        const int owner = intField(row, 1);
        const QString rowType = decodeDBStr(field(row, 4));
        const QString rowKind = decodeDBStr(field(row, 14));
        if (owner == op->id() && (kind.isEmpty() || text::same(rowKind, kind)) &&
            (type.isEmpty() || text::same(rowType, type))) {
            auto config = makeConfig(rowType, intField(row, 3), decodeDBStr(field(row, 2)),
                                     string2boolean(field(row, 7)), decodeDBStr(field(row, 8)),
                                     string2boolean(field(row, 9)), decodeDBStr(field(row, 10)), intField(row, 6),
                                     decodeDBStr(field(row, 5)));
            if (config) {
                config->dns1(decodeDBStr(field(row, 11)));
                config->dns2(decodeDBStr(field(row, 12)));
                config->initString(decodeDBStr(field(row, 13)));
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
    const QString& row = rows.first();
    auto config = makeConfig(type, id, decodeDBStr(field(row, 1)), string2boolean(field(row, 4)),
                             decodeDBStr(field(row, 5)), string2boolean(field(row, 6)), decodeDBStr(field(row, 7)),
                             intField(row, 3), decodeDBStr(field(row, 2)));
    if (!config)
        return nullptr;
    config->dns1(decodeDBStr(field(row, 8)));
    config->dns2(decodeDBStr(field(row, 9)));
    config->initString(decodeDBStr(field(row, 10)));
    return config;
}

}  // namespace cvl
