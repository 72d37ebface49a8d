// "cvl-operator-query detect": an operator reply parsed as phase 5 does, on the shipped file and
// on a small one.
#include "detection_fixture.h"

#include <QFileInfo>
#include <QProcess>

namespace cvl::testing {
namespace {

struct ToolRun {
    int code = -1;
    QList<QJsonObject> lines;
};

ToolRun query(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(CVL_OPERATOR_QUERY), args);
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitCode();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            r.lines << QJsonDocument::fromJson(line).object();
    return r;
}

const QString kStickReply =
    QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi\\r\\r\\n+COPS: 0,2,\"26202\",2\\r\\n+CREG: 2,1,8BE3,2BAF\\r\\n262021234567890\\r\\n\\r\\nOK\\r\\n");

TEST(DetectTool, StickReplyOnTheShippedFileGivesTheDirectQuerysSetting)
{
    const QString specific = QFileInfo(QStringLiteral(CVL_OPERATOR_DB)).path();
    const ToolRun r = query({QStringLiteral("--specific"), specific, QStringLiteral("detect"), kStickReply,
                             QStringLiteral("ModemTyp=29"), QStringLiteral("Force_OPS_Num=1"), QStringLiteral("Roaming=1"),
                             QStringLiteral("COPS=1"), QStringLiteral("settings"), QStringLiteral("26202")});
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.lines.size(), 2);
    const QJsonObject detected = r.lines.at(0);
    EXPECT_EQ(detected.value(QStringLiteral("strOPS_ID")).toString(), QStringLiteral("26202"));
    EXPECT_EQ(detected.value(QStringLiteral("OPS_Typ")).toInt(), 2);
    EXPECT_EQ(detected.value(QStringLiteral("Modem_found")).toInt(), 1);
    EXPECT_TRUE(detected.value(QStringLiteral("networkFound")).toBool());
    EXPECT_TRUE(detected.value(QStringLiteral("warnings")).toArray().isEmpty());
    EXPECT_EQ(detected.value(QStringLiteral("dial")).toObject(), r.lines.at(1).value(QStringLiteral("dial")).toObject());
    EXPECT_EQ(detected.value(QStringLiteral("label")).toString(), detected.value(QStringLiteral("OPS_Name")).toString());
}

TEST_F(DetectionTest, DetectToolShowsTheWarningAndItsQuit)
{
    const ToolRun r = query({QStringLiteral("--specific"), GlobalsAndUtils::Ordner_Specific, QStringLiteral("detect"),
                             QStringLiteral("+COPS: 0,2,\"26201\"\\r\\nOK\\r\\n"), QStringLiteral("warning=3,2")});
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.lines.size(), 1);
    const QJsonObject detected = r.lines.first();
    EXPECT_EQ(detected.value(QStringLiteral("strOPS_ID")).toString(), QStringLiteral("26201"));
    EXPECT_EQ(detected.value(QStringLiteral("warnings")).toArray().size(), 1);  // the third way ended the loop
    EXPECT_EQ(detected.value(QStringLiteral("automaticSelections")).toInt(), 1);
    EXPECT_TRUE(detected.value(QStringLiteral("quit")).isNull());

    const ToolRun quit = query({QStringLiteral("--specific"), GlobalsAndUtils::Ordner_Specific, QStringLiteral("detect"),
                                QStringLiteral("+COPS: 0,2,\"26201\"\\r\\nOK\\r\\n")});
    ASSERT_EQ(quit.code, 0);
    EXPECT_EQ(quit.lines.first().value(QStringLiteral("quit")).toInt(-1), 0);

    EXPECT_EQ(query({QStringLiteral("--specific"), GlobalsAndUtils::Ordner_Specific, QStringLiteral("detect"),
                     QStringLiteral("OK"), QStringLiteral("Colour=blue")})
                  .code,
              2);
}

}  // namespace
}  // namespace cvl::testing
