// The parameter set's round trip through the in-memory XML document.
#include "cvl/gsmqaprofile.h"
#include "cvl/prop2xml.h"
#include "cvl/session.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cvl {
namespace {

using namespace GlobalsAndUtils;

class Prop2XmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetToStartValues();
        GQMIN = std::make_shared<GSM_QA_PROFILE>();
        GQREQ = std::make_shared<GSM_QA_PROFILE>();
    }
    void TearDown() override { resetToStartValues(); }

    // Every carried field with a value of its own; the flags and numbers cover true, false and -1.
    static void fillRecord()
    {
        Port_Name = QStringLiteral("HUAWEIMobile-Modem");
        Modem_Name = QStringLiteral("Halvik TR620 <\"&'>");
        ModemInitString = QStringLiteral("E0V1&C1&D2");
        ModemTyp = -1;
        Modem_Baud = QStringLiteral("460800");
        CSQ = true;
        CPIN = false;
        COPS = true;
        GSM_Typ = QStringLiteral("GPRS&EDGE&UMTS&HSDPA");
        MGF = QString();
        index_list = QStringLiteral("0;10;17;18");
        Modem_found = 1;
        GDCONT_CID = QStringLiteral("1");
        GDIAL = QStringLiteral("*99***1#");
        GDCONT_PDP_Type = QStringLiteral("IP");
        GDCONT_PDP_ADDR = QStringLiteral("\"\"");
        GDCONT_D_COMP = QStringLiteral("0");
        GDCONT_H_COMP = QString();
        *GQMIN = {};
        GQMIN->PRECE = 1, GQMIN->DELAY = 2, GQMIN->RELIA = 3, GQMIN->PEAK = 4, GQMIN->MEAN = -1;
        GQREQ->PRECE = 3, GQREQ->DELAY = 4, GQREQ->RELIA = 5, GQREQ->PEAK = 9, GQREQ->MEAN = 31;
        GQREQ->CID = 7;
        GQREQ->strCMD = QStringLiteral("+CGQREQ=1");
    }
    static QStringList snapshot()
    {
        return {Port_Name, Modem_Name, ModemInitString, QString::number(ModemTyp), Modem_Baud, QString::number(CSQ),
                QString::number(CPIN), QString::number(COPS), GSM_Typ, MGF, index_list, QString::number(Modem_found),
                GDCONT_CID, GDIAL, GDCONT_PDP_Type, GDCONT_PDP_ADDR, GDCONT_D_COMP, GDCONT_H_COMP,
                QString::number(GQMIN->PRECE), QString::number(GQMIN->DELAY), QString::number(GQMIN->RELIA),
                QString::number(GQMIN->PEAK), QString::number(GQMIN->MEAN), QString::number(GQREQ->PRECE),
                QString::number(GQREQ->DELAY), QString::number(GQREQ->RELIA), QString::number(GQREQ->PEAK),
                QString::number(GQREQ->MEAN), QString::number(GQREQ->CID), GQREQ->strCMD};
    }
    // The texts of the elements under "config", in order.
    static QStringList configTexts(const Prop2Xml& doc, QStringList* names = nullptr)
    {
        QStringList out;
        const QDomNodeList children = doc.documentElement().firstChild().childNodes();
        for (int i = 0; i < children.count(); ++i) {
            if (names)
                names->append(children.at(i).nodeName());
            EXPECT_EQ(children.at(i).childNodes().count(), 1) << children.at(i).nodeName().toStdString();
            out.append(children.at(i).firstChild().nodeValue());
        }
        return out;
    }
};

TEST_F(Prop2XmlTest, ExportKeepsEveryFieldAndWritesTheTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    fillRecord();
    const QStringList expected = snapshot();
    Prop2Xml doc;
    doc.export_();
    QDir::setCurrent(before);

    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("root"));
    EXPECT_EQ(doc.documentElement().firstChild().nodeName(), QStringLiteral("config"));
    QStringList names;
    const QStringList texts = configTexts(doc, &names);
    EXPECT_EQ(names, Prop2Xml::elementNames());
    ASSERT_EQ(texts.size(), 28);
    EXPECT_EQ(texts[3], QStringLiteral("-1"));   // ModemTyp
    EXPECT_EQ(texts[5], QStringLiteral("1"));    // CSQ
    EXPECT_EQ(texts[6], QStringLiteral("0"));    // CPIN
    EXPECT_EQ(texts[9], QString());              // MGF: an empty text node
    EXPECT_EQ(texts[22], QStringLiteral("-1"));  // GQMIN_MEAN
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "no file";
}

TEST_F(Prop2XmlTest, ImportFindsNamesInAnyCaseAndOrderAndSkipsOthers)
{
    Prop2Xml doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<root><config>"
                                              "<gqreq_mean>12</gqreq_mean><Unknown>5</Unknown>"
                                              "<MODEMTYP>10</MODEMTYP><cops>2</cops><cpin>-1</cpin>"
                                              "<Index_List>0;10;17</Index_List></config></root>")));
    ModemTyp = 3;
    CPIN = true;
    Modem_Name = QStringLiteral("kept");
    doc.import_();
    EXPECT_EQ(GQREQ->MEAN, 12);
    EXPECT_EQ(ModemTyp, 10);
    EXPECT_TRUE(COPS);
    EXPECT_FALSE(CPIN);
    EXPECT_EQ(index_list, QStringLiteral("0;10;17"));
    EXPECT_EQ(Modem_Name, QStringLiteral("kept"));
}

TEST_F(Prop2XmlTest, FailuresStopTheRoundTripAndKeepWhatWasRead)
{
    Prop2Xml doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<root><config><ModemTyp>10</ModemTyp><Modem_Name/><CSQ>1</CSQ></config></root>")));
    EXPECT_THROW(doc.import_(), Prop2XmlError);
    EXPECT_EQ(ModemTyp, 10);
    EXPECT_FALSE(CSQ) << "nothing after the element without a value";

    Prop2Xml empty;
    EXPECT_THROW(empty.import_(), Prop2XmlError);

    GQREQ.reset();
    Prop2Xml missing;
    EXPECT_THROW(missing.export_(), Prop2XmlError);
}

TEST(Prop2XmlConversions, TextsToFlagsAndNumbers)
{
    struct Row {
        const char* text;
        bool flag;
        int number;
    } rows[] = {{"1", true, 1}, {"2", true, 2}, {"0", false, 0}, {"-1", false, -1}, {"", false, 0},
                {"x", false, 0}, {" 7", true, 7}, {"99999999999", true, 2147483647}};
    for (const Row& r : rows) {
        EXPECT_EQ(Prop2Xml::string2bool(QString::fromLatin1(r.text)), r.flag) << r.text;
        EXPECT_EQ(Prop2Xml::string2int(QString::fromLatin1(r.text)), r.number) << r.text;
    }
    EXPECT_EQ(Prop2Xml::bool2string(true), QStringLiteral("1"));
    EXPECT_EQ(Prop2Xml::bool2string(false), QStringLiteral("0"));
    EXPECT_EQ(Prop2Xml::int2string(-2147483647 - 1), QStringLiteral("-2147483648"));
}

}  // namespace
}  // namespace cvl
