// The list and set answers turned into popup rows, the row's operator ID and the commands, without
// database, port or window.
#include "cvl/operatorreplies.h"

#include <testsupport/testdata.h>

#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

namespace cvl {
namespace {

class FakeLookup : public OperatorLookup {
public:
    std::optional<OperatorNames> find(const QString& id) const override
    {
        if (!known.contains(id))
            return std::nullopt;
        return known.value(id);
    }
    QMap<QString, OperatorNames> known {{QStringLiteral("00101"), {QStringLiteral("TST"), QStringLiteral("Net A")}},
                                        {QStringLiteral("00102"), {QStringLiteral("TST"), QStringLiteral("Net B")}},
                                        {QStringLiteral("001011"), {QStringLiteral("TST"), QStringLiteral("Net Six")}},
                                        {QStringLiteral("20810"), {QStringLiteral("F"), QStringLiteral("SFR")}}};
};

const PopupTexts kTexts {QStringLiteral("Searching"), QStringLiteral("Choose manually"), QStringLiteral("Choose automatically"),
                         QStringLiteral("Network"),   QStringLiteral("Refresh"),         QStringLiteral("Automatic selection"),
                         QStringLiteral("Available networks")};
const QString kRanges = QStringLiteral(",,(0,1,2,3,4),(0,1,2)");
const QString kOk = QStringLiteral("\r\n\r\nOK\r\n");

QString entry(int state, const QString& longName, const QString& shortName, const QString& id)
{
    return QStringLiteral("(%1,\"%2\",\"%3\",\"%4\")").arg(state).arg(longName, shortName, id);
}
QString row(const QString& id)
{
    static const FakeLookup lookup;
    return QStringLiteral("[Network] ") + prettyOperator(lookup, id).value_or(id);
}
QString listReply(const QString& entries)
{
    return QStringLiteral("AT+cops=?\r\r\n+COPS: ") + entries + kOk;
}
PopupRows rows(QStringList r, int selected = -1)
{
    return PopupRows {std::move(r), selected};
}

struct ListRun {
    ListReplyOutcome operator()(const QString& reply, const PopupRows& before, ListReplyDevice device = {}) const
    {
        return handleListReply(reply, before, device, FakeLookup(), kTexts);
    }
};

const QString abc = entry(2, QStringLiteral("Net A"), QStringLiteral("NetA"), QStringLiteral("00101")) + u',' +
                    entry(1, QStringLiteral("Net B"), QStringLiteral("NetB"), QStringLiteral("00102")) + u',' +
                    entry(3, QStringLiteral("Net C"), QStringLiteral("NetC"), QStringLiteral("00103"));

TEST(ListReply, ArrangesOperatorRowsAroundTheFixedEntries)
{
    const auto out = ListRun()(listReply(abc + kRanges), rows({kTexts.waiting, QStringLiteral("X"), kTexts.listEntry}));
    EXPECT_FALSE(out.askAgain);
    EXPECT_EQ(out.popup.rows, (QStringList {kTexts.heading, QStringLiteral("X"), row(QStringLiteral("00102")),
                                            row(QStringLiteral("00101")), kTexts.refresh}));
    EXPECT_EQ(out.popup.selected, 1) << "X stays selected when the heading goes in front";
    EXPECT_EQ(row(QStringLiteral("00101")), QStringLiteral("[Network] TST Net A * [ID: 00101]"));

    // An operator row left from an earlier list brings the automatic entry.
    const QString r = QStringLiteral("[Network] 00109");
    const auto again = ListRun()(listReply(abc + kRanges), rows({kTexts.waiting, r}));
    EXPECT_EQ(again.popup.rows, (QStringList {kTexts.heading, r, row(QStringLiteral("00102")), row(QStringLiteral("00101")),
                                              kTexts.automaticEntry, kTexts.refresh}));
}

TEST(ListReply, EntriesAreReadByTheRulesOfTheAnswer)
{
    const QString a = entry(2, QStringLiteral("Net A"), QStringLiteral("NetA"), QStringLiteral("00101"));
    struct Case {
        const char* what;
        QString reply;
        ListReplyDevice device;
        QStringList operatorRows;  // in popup order
        bool askAgain;
    };
    ListReplyDevice family17;
    family17.modemTyp = 17;
    ListReplyDevice family6;
    family6.modemTyp = 6;
    ListReplyDevice family13;
    family13.modemTyp = 13;
    family13.sendeString = QStringLiteral("AT+cops=?\r");
    const QString b = entry(1, QStringLiteral("Net B"), QStringLiteral("NetB"), QStringLiteral("00102"));
    const Case cases[] = {
        {"the same operator twice", listReply(a + u',' + a + kRanges), {}, {row(QStringLiteral("00101"))}, false},
        {"six-digit ID", listReply(entry(1, QStringLiteral("Six"), QStringLiteral("S"), QStringLiteral("001011")) + kRanges), {},
         {QStringLiteral("[Network] TST Net Six * [ID: 001011]")}, false},
        {"unknown operator shows its bare ID", listReply(entry(1, QStringLiteral("U"), QStringLiteral("U"), QStringLiteral("99901")) + kRanges),
         {}, {QStringLiteral("[Network] 99901")}, false},
        {"long name with a comma", listReply(entry(1, QStringLiteral("Net, Inc"), QStringLiteral("N"), QStringLiteral("00102")) + u',' + a + kRanges),
         {}, {row(QStringLiteral("00101"))}, false},
        {"empty numeric field after a good entry", listReply(a + u',' + entry(1, QStringLiteral("E"), QStringLiteral("E"), QString()) + kRanges),
         {}, {row(QStringLiteral("00101"))}, false},
        {"family 17 without range groups", QStringLiteral("AT+cops=?\r\r\n+COPS: ") + a + QStringLiteral("\r\nOK\r\n"), family17,
         {row(QStringLiteral("00101"))}, false},
        {"only range groups", listReply(QStringLiteral("(0,1,2,3,4),(0,1,2)")), {}, {}, true},
        {"no +cops line", QStringLiteral("AT+cops=?\r\r\nERROR\r\n"), {}, {}, false},
        {"family 6, one operator a line",
         QStringLiteral("AT+cops=?\r\r\n+COPS: ") + a + QStringLiteral("\r\n+COPS: ") + b + QStringLiteral("\r\n+COPS: ") +
             kRanges.mid(2) + kOk,
         family6, {row(QStringLiteral("00102")), row(QStringLiteral("00101"))}, false},
        {"family 13 repeating the range groups",
         QStringLiteral("AT+cops=?\r\r\n+COPS: ") + a + kRanges + QStringLiteral("\r\n+COPS: ") + b + kRanges + kOk, family13,
         {row(QStringLiteral("00102")), row(QStringLiteral("00101"))}, false},
    };
    for (const Case& c : cases) {
        const auto out = ListRun()(c.reply, rows({kTexts.waiting, kTexts.listEntry}), c.device);
        QStringList operatorRows;
        for (const QString& r : out.popup.rows)
            if (r.startsWith(QStringLiteral("[Network]")))
                operatorRows.append(r);
        EXPECT_EQ(operatorRows, c.operatorRows) << c.what;
        EXPECT_EQ(out.askAgain, c.askAgain) << c.what;
    }
}

TEST(ListReply, NormalisersBringOneOperatorPerLineIntoOneLine)
{
    const QString a = entry(2, QStringLiteral("Net A"), QStringLiteral("NetA"), QStringLiteral("00101"));
    const QString b = entry(1, QStringLiteral("Net B"), QStringLiteral("NetB"), QStringLiteral("00102"));
    const QString perLine = QStringLiteral("+cops: ") + a + QStringLiteral("\r\n+cops: ") + b + QStringLiteral("\r\n+cops: ") +
                            kRanges.mid(2) + QStringLiteral("\r\n\r\nOK\r\n");
    EXPECT_EQ(normalizeHalvikAndMerlinReply(perLine), a + u',' + b + u',' + kRanges.mid(2) + QStringLiteral(",,OK,"));
    const QString repeated = QStringLiteral("+cops: ") + a + kRanges + QStringLiteral("\r\n+cops: ") + b + kRanges +
                             QStringLiteral("\r\n\r\nOK\r\n");
    EXPECT_EQ(normalizeTR330Reply(repeated, QStringLiteral("AT+cops=?")), a + u',' + b + kRanges + QStringLiteral("\n\rOK"));
    EXPECT_EQ(normalizeTR330Reply(QString(), QStringLiteral("AT+cops=?")), QString());
}

TEST(ListReply, ASingleNonOperatorRowIsNotSelected)
{
    const auto out = ListRun()(QStringLiteral("ERROR"), rows({kTexts.waiting, QStringLiteral("X")}));
    EXPECT_EQ(out.popup.rows, QStringList {QStringLiteral("X")});
    EXPECT_EQ(out.popup.selected, -1);
}

// Every real list answer of the shared test data: the operator rows the rules give, never one of
// state 0 or 3, never a crash.
TEST(ListReply, RealAnswersGiveTheirOperatorRows)
{
    QStringList replies;
    for (const QJsonValue& v : testsupport::testdataArray(QStringLiteral("at-replies.json")))
        if (v.toObject().value(QStringLiteral("command")).toString() == QStringLiteral("AT+COPS=?"))
            replies.append(v.toObject().value(QStringLiteral("reply")).toString());
    const QMap<QString, QStringList> expected {
        {QStringLiteral("+COPS: (2,\"\",\"T-Mobile\",\"31026\",0),(2,\"T - Mobile\""), {QStringLiteral("310260"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (1,\"T-Mobile\",\"TMO\",\"31026\",0),(1,\"AT&T\""), {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (2,\"T-Mobile\",\"TMO\",\"31026\",0),(1,\"Cingular\""), {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (2,\"T-Mobile\",\"\",\"310260\"),(0,"), {}},
        {QStringLiteral("+COPS: (2,\"AT&Tp\""), {}},
        {QStringLiteral("+COPS: (2,\"\",\"\",\"310410\",2)"), {QStringLiteral("31026"), QStringLiteral("310410")}},
        {QStringLiteral("+COPS: (2,\"T-Mobile US\",\"TMO US\",\"31026\",0),(1,\"AT&T\",\"AT&T\",\"310410\",0),,(0, 1, 3)"),
         {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (2,\"T - Mobile\""), {QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (2,\"T-Mobile\",\"T-Mobile\""), {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (2,\"T-Mobile\",\"TMO\",\"31026\",0),(1,\"AT&T\""), {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (1,\"\",\"\",\"31026\""), {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (2,\"T-Mobile US\",\"TMO US\",\"31026\",0),(1,\"AT&T\",\"AT&T\",\"310410\",2)"),
         {QStringLiteral("310410"), QStringLiteral("31026")}},
        {QStringLiteral("+COPS: (1,\"T-Mobile USA, In\""), {QStringLiteral("310410")}},
        {QStringLiteral("+COPS: (1,\"Telekom.de\""), {QStringLiteral("26202"), QStringLiteral("26203"), QStringLiteral("26201")}},
        {QStringLiteral("+COPS: (0,1,2,3,4),(1,2,3,4,5)"), {}},
    };
    ASSERT_GE(replies.size(), 16);
    for (const QString& reply : replies) {
        const QStringList* want = nullptr;
        qsizetype best = 0;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (reply.startsWith(it.key()) && it.key().size() > best) {
                want = &it.value();
                best = it.key().size();
            }
        ASSERT_NE(want, nullptr) << reply.toStdString();
        const auto out = ListRun()(QStringLiteral("AT+COPS=?\r\r\n") + reply + kOk, rows({kTexts.waiting, kTexts.listEntry}));
        QStringList ids;
        for (const QString& r : out.popup.rows)
            if (r.startsWith(QStringLiteral("[Network] ")))
                ids.append(r.mid(10));
        EXPECT_EQ(ids, *want) << reply.toStdString();
        EXPECT_EQ(out.askAgain, want->isEmpty()) << reply.toStdString();
    }
}

struct SetRun {
    SetReplyOutcome operator()(const QString& reply, const PopupRows& before,
                               std::optional<QString> manual = QStringLiteral("<StateToSet>00101")) const
    {
        return handleSetReply(reply, before, manual, FakeLookup(), kTexts);
    }
};

const QString kManualOk = QStringLiteral("AT+COPS=1,2,\"00101\";+cops?\r\r\n+COPS: 1,2,\"00101\"\r\n\r\nOK\r\n");

TEST(SetReply, ConfirmedManualSelectionKeepsTheOperatorRowsAndSelectsTheChosenOne)
{
    ASSERT_EQ(kManualOk.indexOf(QStringLiteral("OK")) + 1, 52);
    const PopupRows before = rows({QString(), kTexts.heading, row(QStringLiteral("00102")), row(QStringLiteral("00101")),
                                   QStringLiteral("[Network] 99901"), kTexts.automaticEntry, kTexts.refresh},
                                  1);
    const auto out = SetRun()(kManualOk, before);
    EXPECT_EQ(out.kind, SetReplyKind::ManualSelected);
    EXPECT_EQ(out.manualSelectedNetwork, QStringLiteral("00101"));
    EXPECT_EQ(out.popup.rows, (QStringList {row(QStringLiteral("00102")), row(QStringLiteral("00101")), QStringLiteral("[Network] 99901"),
                                            kTexts.refresh, kTexts.automatic}));
    EXPECT_EQ(out.popup.selected, 1);

    // Mode 4 whose modem fell back to automatic still counts as manual.
    const auto fallback = SetRun()(QStringLiteral("AT+COPS=4,2,\"00101\";+cops?\r\r\n+COPS: 0,2,\"00102\"\r\n\r\nOK\r\n"), before);
    EXPECT_EQ(fallback.kind, SetReplyKind::ManualSelected);

    // Without a record nothing is selected.
    const auto noRecord = SetRun()(kManualOk, rows({row(QStringLiteral("00101"))}, -1), std::nullopt);
    EXPECT_EQ(noRecord.kind, SetReplyKind::ManualSelected);
    EXPECT_EQ(noRecord.popup.selected, -1);
}

TEST(SetReply, AnswersByKind)
{
    struct Case {
        const char* what;
        QString reply;
        SetReplyKind kind;
    };
    const Case cases[] = {
        {"OK only before the echo", QStringLiteral("OK\r\nAT+COPS=1,2,\"00101\";+cops?\r\r\n"), SetReplyKind::ManualRefused},
        {"manual answer with an error", QStringLiteral("AT+COPS=1,2,\"00101\";+cops?\r\r\n+CME ERROR: 30\r\n"), SetReplyKind::ManualRefused},
        {"no cops marker", QStringLiteral("ATI3\r\r\nOK\r\n"), SetReplyKind::None},
        {"automatic without OK", QStringLiteral("AT+cops=0;+cops?\r\r\n+COPS: 0,2,\"00101\"\r\n"), SetReplyKind::AutomaticWithoutOk},
        {"automatic", QStringLiteral("AT+cops=0;+cops?\r\r\n+COPS: 0,2,\"00101\"\r\n\r\nOK\r\n"), SetReplyKind::AutomaticSelected},
    };
    for (const Case& c : cases) {
        const auto out = SetRun()(c.reply, rows({QStringLiteral("A")}, 0));
        EXPECT_EQ(out.kind, c.kind) << c.what;
        if (c.kind != SetReplyKind::AutomaticSelected) {
            EXPECT_EQ(out.popup, rows({QStringLiteral("A")}, 0)) << c.what;
        }
    }
}

TEST(SetReply, AutomaticSelectionPutsTheOperatorFirst)
{
    const PopupRows before = rows({row(QStringLiteral("00102")), kTexts.automaticEntry}, 1);
    const auto out = SetRun()(QStringLiteral("AT+cops=0;+cops?\r\r\n+COPS: 0,2,\"00101\"\r\n\r\nOK\r\n"), before);
    EXPECT_EQ(out.popup.rows, (QStringList {QStringLiteral("TST Net A * [ID: 00101]"), row(QStringLiteral("00102")), kTexts.refresh}));
    EXPECT_EQ(out.popup.selected, 0);

    // A six-digit ID is looked up whole; an unknown one gives an empty row.
    const auto six = SetRun()(QStringLiteral("AT+cops=0;+cops?\r\r\n+COPS: 0,2,\"001011\"\r\n\r\nOK\r\n"), rows({}));
    EXPECT_EQ(six.popup.rows.first(), QStringLiteral("TST Net Six * [ID: 001011]"));
    const auto unknown = SetRun()(QStringLiteral("AT+cops=0;+cops?\r\r\n+COPS: 0,2,\"99999\"\r\n\r\nOK\r\n"), rows({}));
    EXPECT_EQ(unknown.popup.rows, (QStringList {QString(), kTexts.refresh}));
}

TEST(SetCommands, OperatorIdOfARow)
{
    const struct {
        QString row;
        std::optional<QString> id;
    } cases[] = {
        {QStringLiteral("[Network] TST Net A * [ID: 00101]"), QStringLiteral("00101")},
        {QStringLiteral("[Network] TST Net A * [id: 00101]"), QStringLiteral("00101")},
        {QStringLiteral("[Network] TST Net Six * [ID: 001011]"), QStringLiteral("001011")},
        {QStringLiteral("[Network] 99901"), QStringLiteral("99901")},
        {QStringLiteral("[Network] * [ID: ]"), std::nullopt},
        {QStringLiteral("[Network] * [ID: 0]"), std::nullopt},
        {QStringLiteral("[Network] * [ID: 001\";+cops=2;\"]"), std::nullopt},
        {QStringLiteral("Refresh the network list"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operatorIdFromRow(c.row), c.id) << c.row.toStdString();
}

TEST(SetCommands, PrefixesAndAutomaticCommandsByFamilyAndDevice)
{
    const struct {
        SetCommandDevice device;
        const char* prefix;
        const char* first;
    } sets[] = {
        {{10, false, false}, "AT+COPS=4,2,", "ATI3"},
        {{14, true, false}, "AT+COPS=4,2,", "AT"},
        {{14, false, false}, "AT+COPS=1,2,", "AT"},
        {{20, false, false}, "AT+COPS=4,2,", "ATI3"},
        {{20, false, true}, "AT+COPS=1,2,", "ATI3"},
        {{29, false, false}, "AT+COPS=1,2,", "AT"},
    };
    for (const auto& c : sets) {
        EXPECT_EQ(setCommandPrefix(c.device), QLatin1String(c.prefix)) << c.device.modemTyp;
        EXPECT_EQ(setFirstCommand(c.device.modemTyp), QLatin1String(c.first)) << c.device.modemTyp;
    }
    EXPECT_EQ(setCommand({20, false, false}, QStringLiteral("00101")), QStringLiteral("AT+COPS=4,2,\"00101\";+cops?"));
    EXPECT_EQ(automaticCommand(10), QStringLiteral("AT_OSBM?;+COPS=3,2;+cops=0;+cops?"));
    EXPECT_EQ(automaticCommand(14), QStringLiteral("AT+COPS=0;+COPS=3,2;+cops?"));
    EXPECT_EQ(automaticCommand(20), QStringLiteral("AT+cops=0;+cops?"));
}

}  // namespace
}  // namespace cvl
