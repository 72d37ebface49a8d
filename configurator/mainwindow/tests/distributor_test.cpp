// The distributor branding with branding files enciphered here, applied to a real main window.
#include "mainwindow_fixture.h"

#include "cvl/distributor.h"
#include "cvl/macroman.h"
#include "cvl/modulutils.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>

namespace cvl::testing {
namespace {

class DistributorTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        qunsetenv("CVL_BRANDING_KEY");
        ModulUtils::setDebugListener([this](const QString& text) { debug.append(text); });
        operators = {QStringLiteral("23207;A"), QStringLiteral("23433;B"), QStringLiteral("26202;C"), QStringLiteral("26207;D")};
        QImage logo(200, 80, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        QPainter(&logo).fillRect(0, 0, 100, 80, Qt::red);
        ASSERT_TRUE(logo.save(GlobalsAndUtils::Ordner_Specific + QStringLiteral("logo.png")));
        ASSERT_TRUE(logo.save(dir.path() + QStringLiteral("/outside.png")));
    }
    void TearDown() override
    {
        ModulUtils::setDebugListener({});
        QGuiApplication::setWindowIcon(QIcon());
        MainWindowFixture::TearDown();
    }

    // The branding file of these lines, enciphered with `key`.
    void brandingFile(const QStringList& lines, const QString& key = brandingKey())
    {
        Preferences cipher(QStringLiteral("QXTLVDistributor.res"), GlobalsAndUtils::Ordner_Specific);
        cipher.bcrypt = true;
        cipher.strKey = key;
        QByteArray plain;
        for (const QString& line : lines)
            plain += toMacRoman(line) + '\r';
        QFile f(GlobalsAndUtils::Ordner_Specific + QStringLiteral("QXTLVDistributor.res"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cipher.writeCryptFile(plain));
    }

    void brand(const QString& longVersion = QString())
    {
        window();  // the window exists before the branding, as in the program
        DistributorStorage storage;
        storage.netArray = &operators;
        if (!longVersion.isEmpty())
            storage.longVersion = longVersion;
        storage.readDistributorInfos();
        storage.showDistributorInfos();
    }

    QRect rect(const char* name) { return QRect(c(name).Left(), c(name).Top(), c(name).Width(), c(name).Height()); }
    QStringList ids() const
    {
        QStringList out;
        for (const QString& record : operators)
            out.append(record.section(u';', 0, 0));
        return out;
    }

    QStringList operators;
    QStringList debug;
};

const QStringList kDesignOrder = {QStringLiteral("23207"), QStringLiteral("23433"), QStringLiteral("26202"), QStringLiteral("26207")};

TEST_F(DistributorTest, WithoutAFileTheWindowKeepsItsDesign)
{
    const QImage logo = c("CanvasMainLogo").Backdrop();
    c("PopupMenuDistriCountry").setVisible(true);
    c("StaticTextAboutTabAdress2Field1").setVisible(true);
    brand();
    EXPECT_EQ(window().Title(), QStringLiteral("CVL Configurator"));
    EXPECT_EQ(c("CanvasMainLogo").Backdrop(), logo);
    EXPECT_TRUE(c("CanvasImageAbout").Backdrop().isNull());
    EXPECT_EQ(rect("GroupBox1"), QRect(599, 24, 73, 70));
    EXPECT_TRUE(c("StaticTextCreatedBy").Visible());
    EXPECT_FALSE(c("PopupMenuDistriCountry").Visible());
    for (const char* field : {"StaticTextAboutTabAdress2Field1", "StaticTextAboutTabAdress2Field2", "StaticTextAboutTabAdress2Field3"})
        EXPECT_FALSE(c(field).Visible()) << field;
    EXPECT_EQ(ids(), kDesignOrder);
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull());
    EXPECT_TRUE(debug.isEmpty());
}

TEST_F(DistributorTest, ANameAloneEmptiesTheSupportTextsAndMovesTheLogoFrame)
{
    c("StaticTextSupportZ1").setText(QStringLiteral("support"));
    c("StaticTextSupportZ2").setText(QStringLiteral("support 2"));
    brandingFile({QStringLiteral("Distri_Name=Nordfunk")});
    brand();
    EXPECT_FALSE(c("StaticTextCreatedBy").Visible());
    EXPECT_EQ(c("StaticTextSupportZ1").Text(), QString());
    EXPECT_EQ(c("StaticTextSupportZ2").Text(), QString());
    EXPECT_FALSE(c("PopupMenuDistriCountry").Visible());
    EXPECT_FALSE(c("StaticTextAboutTabAdress2Field1").Visible());
    EXPECT_EQ(rect("GroupBox1"), QRect(-2, -2, 4, 4));
    EXPECT_EQ(ids(), kDesignOrder);
    EXPECT_EQ(window().Title(), QStringLiteral("CVL Configurator"));
    EXPECT_EQ(c("StaticTextA1").Text(), QStringLiteral("Talvera for Mac OS X")) << "no About logo: the tab keeps its texts";
}

TEST_F(DistributorTest, KeysMatchInAnyCaseTheFirstEntryCountsAndValuesKeepTheirEquals)
{
    brandingFile({QStringLiteral("no equals sign here"), QStringLiteral("distri_name=Nordfunk"),
                  QStringLiteral("DISTRI_APPLICATIONNAME=Nord=Funk Setup"), QStringLiteral("Distri_ApplicationName=second")});
    brand();
    EXPECT_EQ(window().Title(), QStringLiteral("Nord=Funk Setup"));
}

TEST_F(DistributorTest, FlagsTakeOnlyTrueAndSwitchesOnlyNumbers)
{
    // A switch of 1 scales the frame; "true" is no switch. A flag of TRUE is on.
    brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_AboutWindowLogoName=logo.png"),
                  QStringLiteral("Distri_AboutWindowLogo_SCALE_FRAME=1"), QStringLiteral("Distri_AboutWindowLogo_X=200"),
                  QStringLiteral("Distri_AboutWindowLogo_Y=250.9"), QStringLiteral("Distri_MainWindowLogoName=logo.png"),
                  QStringLiteral("Distri_MainWindowLogo_SCALE_FRAME=true"), QStringLiteral("Distri_SupportCountryDepant=TRUE")});
    brand();
    EXPECT_EQ(rect("CanvasImageAbout"), QRect(200, 250, 200, 80));
    EXPECT_EQ(c("CanvasImageAbout").Backdrop().size(), QSize(200, 80));
    EXPECT_EQ(rect("CanvasMainLogo"), QRect(0, 0, 70, 68)) << "placed at the missing X and Y, not scaled";
    EXPECT_EQ(c("CanvasMainLogo").Backdrop().size(), QSize(200, 80));
    EXPECT_EQ(c("PopupMenuDistriCountry").ListCount(), 1) << "the support flag is on";

    resetEngine();
    brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_SupportCountryDepant=1")});
    c("StaticTextSupportZ1").setText(QStringLiteral("support"));
    brand();
    EXPECT_EQ(c("PopupMenuDistriCountry").ListCount(), 0) << "1 is no flag";
    EXPECT_EQ(c("StaticTextSupportZ1").Text(), QString());
}

TEST_F(DistributorTest, TheCountryRowsAreCountPlusOneAndStayHidden)
{
    const struct {
        const char* count;  // nullptr: no count line
        int rows;
    } cases[] = {{"2", 3}, {nullptr, 1}, {"0", 1}, {"-1", 0}, {"100000", 256}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.count ? t.count : "no count");
        resetEngine();
        QStringList lines{QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_SupportCountryDepant=true"),
                          QStringLiteral("Distri_SupportCountry0=Deutschland"), QStringLiteral("Distri_SupportCountry2=Suomi")};
        if (t.count)
            lines.append(QStringLiteral("Distri_SupportCountryCount=") + QString::fromLatin1(t.count));
        brandingFile(lines);
        brand();
        RuntimeControl& popup = c("PopupMenuDistriCountry");
        ASSERT_EQ(popup.ListCount(), t.rows);
        if (t.rows >= 3) {
            EXPECT_EQ(popup.List(0), QStringLiteral("Deutschland"));
            EXPECT_EQ(popup.List(1), QString()) << "a missing row is empty";
            EXPECT_EQ(popup.List(2), QStringLiteral("Suomi"));
        }
        EXPECT_EQ(popup.ListIndex(), t.rows ? 0 : -1);
        EXPECT_FALSE(popup.Visible());
        EXPECT_FALSE(popup.Enabled());
        EXPECT_FALSE(c("StaticTextSupportZ2").Visible());
        EXPECT_EQ(c("StaticTextSupportZ2").Width(), 0);
    }
}

TEST_F(DistributorTest, TextsTakeTheirLanguagesLineBreaksAndBoxes)
{
    const struct {
        int language;
        QString text;
    } cases[] = {{2, QStringLiteral("Second\rvariant")}, {1, QStringLiteral("First\rvariant")},
                 {3, QStringLiteral("First\rvariant;Second\rvariant")}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.language);
        resetEngine();
        GlobalsAndUtils::Sprache = t.language;
        brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_AboutWindowLogoName=logo.png"),
                      QStringLiteral("Distri_AboutText=First<p>variant;Second<p>variant"), QStringLiteral("Distri_AboutText_X=40"),
                      QStringLiteral("Distri_AboutText_Y=280"), QStringLiteral("Distri_SupportCountryDepant=true"),
                      QStringLiteral("Distri_SupportCountryIntro=Intro<p>text"), QStringLiteral("Distri_SupportCountryIntro_X=48"),
                      QStringLiteral("Distri_SupportCountryIntro_Y=249"), QStringLiteral("Distri_SupportCountryIntro_WIDTH=400"),
                      QStringLiteral("Distri_SupportCountryIntro_HEIGHT=40")});
        brand();
        EXPECT_EQ(c("StaticTextAboutTabAdress1Field2").Text(), t.text);
        EXPECT_EQ(rect("StaticTextAboutTabAdress1Field2"), QRect(40, 280, 0, 0)) << "no width and height given";
        EXPECT_EQ(c("StaticTextSupportZ1").Text(), QStringLiteral("Intro\rtext"));
        EXPECT_EQ(rect("StaticTextSupportZ1"), QRect(48, 249, 400, 40));
    }
}

TEST_F(DistributorTest, TheAboutLogoMovesTheMakersCreditsIntoTheSecondBlock)
{
    const QString address = c("StaticTextAboutTabAdress1Field2").Text();
    const QString web = c("StaticTextAboutTabAdress1Field3").Text();
    brandingFile({QStringLiteral("Distri_Name=Nordfunk"), QStringLiteral("Distri_AboutWindowLogoName=logo.png"),
                  QStringLiteral("Distri_AboutWindowLogo_SCALE_CUT=1"), QStringLiteral("Distri_AboutWindowLogo_SCALE_CUT_X=120"),
                  QStringLiteral("Distri_AboutWindowLogo_SCALE_CUT_Y=40"), QStringLiteral("Distri_AboutWindowLogo_X=380"),
                  QStringLiteral("Distri_AboutWindowLogo_Y=240"), QStringLiteral("Distri_AboutText=Nordfunk GmbH<p>Kiel"),
                  QStringLiteral("Distri_AboutText_X=47"), QStringLiteral("Distri_AboutText_Y=273"),
                  QStringLiteral("Distri_AboutText_WIDTH=300"), QStringLiteral("Distri_AboutText_HEIGHT=40"),
                  QStringLiteral("Distri_ApplicationName=Nordfunk Setup"), QStringLiteral("Distri_MainWindowLogoName=logo.png"),
                  QStringLiteral("Distri_MainWindowLogo_SCALE_CUT=1"), QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_X=70"),
                  QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_Y=50"), QStringLiteral("Distri_MainWindowLogo_X=601"),
                  QStringLiteral("Distri_MainWindowLogo_Y=30"), QStringLiteral("Distri_DockIconName=logo.png"),
                  QStringLiteral("Distri_SupportCountryDepant=true"), QStringLiteral("Distri_SupportCountryIntro=Ask Nordfunk")});
    brand();
    EXPECT_EQ(window().Title(), QStringLiteral("Nordfunk Setup"));
    EXPECT_TRUE(c("StaticTextCreatedBy").Visible());
    EXPECT_EQ(c("StaticTextCreatedBy").Text(), kMakerCreditLine);
    EXPECT_EQ(c("StaticTextAboutTabAdress2Field1").Text(), QString());
    EXPECT_EQ(c("StaticTextAboutTabAdress2Field2").Text(), address);
    EXPECT_EQ(c("StaticTextAboutTabAdress2Field2").Left(), 100);
    EXPECT_EQ(c("StaticTextAboutTabAdress2Field3").Text(), web);
    for (const char* field : {"StaticTextAboutTabAdress2Field1", "StaticTextAboutTabAdress2Field2", "StaticTextAboutTabAdress2Field3"})
        EXPECT_TRUE(c(field).Visible()) << field;
    EXPECT_EQ(rect("CanvasImageAbout"), QRect(380, 240, 120, 40));
    EXPECT_EQ(c("StaticTextAboutTabAdress1Field1").Text(), QString());
    EXPECT_EQ(c("StaticTextAboutTabAdress1Field2").Text(), QStringLiteral("Nordfunk GmbH\rKiel"));
    EXPECT_EQ(c("StaticTextAboutTabAdress1Field3").Text(), QString());
    EXPECT_EQ(c("StaticTextA1").Text(), GlobalsAndUtils::texte(156));
    EXPECT_EQ(rect("CanvasMainLogo"), QRect(601, 30, 70, 50));
    EXPECT_EQ(rect("GroupBox1"), QRect(599, 28, 74, 54));
    const QImage icon = QGuiApplication::windowIcon().pixmap(124, 124).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(10, 10).alpha(), 0) << "the tile's top stays clear";
    EXPECT_EQ(icon.pixelColor(10, 60), QColor(Qt::red));
    EXPECT_TRUE(debug.isEmpty());

    show();
    c("TabPanel1").setValue(3);
    screenshot(*window().widget(), QStringLiteral("fenster6-branded-about"));
    c("TabPanel1").setValue(2);
    screenshot(*window().widget(), QStringLiteral("fenster6-branded-support"));
    window().widget()->hide();
}

TEST_F(DistributorTest, AVersionNamingBrennvikShowsTheMakersWebAddressAlone)
{
    brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_AboutWindowLogoName=logo.png")});
    brand(QStringLiteral("CVL Configurator 2.0 brennvik"));
    EXPECT_EQ(c("StaticTextAboutTabAdress2Field3").Text(), kMakerWebAddress);
}

TEST_F(DistributorTest, PicturesThatDoNotOpenChangeNothingButThePlaces)
{
    const QImage logo = c("CanvasMainLogo").Backdrop();
    for (const char* name : {"../outside.png", "missing.png", "sub/logo.png"}) {
        SCOPED_TRACE(name);
        resetEngine();
        brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_AboutWindowLogoName=") + QString::fromLatin1(name),
                      QStringLiteral("Distri_MainWindowLogoName=") + QString::fromLatin1(name),
                      QStringLiteral("Distri_MainWindowLogo_SCALE_CUT=1"), QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_X=30"),
                      QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_Y=20"), QStringLiteral("Distri_MainWindowLogo_X=500"),
                      QStringLiteral("Distri_DockIconName=") + QString::fromLatin1(name)});
        brand();
        EXPECT_FALSE(c("CanvasImageAbout").Visible());
        EXPECT_EQ(c("CanvasMainLogo").Backdrop(), logo);
        EXPECT_EQ(rect("CanvasMainLogo"), QRect(500, 0, 30, 20));
        EXPECT_TRUE(QGuiApplication::windowIcon().isNull());
    }
}

TEST_F(DistributorTest, PreferredOperatorsReorderFromTwoEntriesOn)
{
    const struct {
        const char* count;
        QStringList order;
    } cases[] = {
        {"1", kDesignOrder},
        {"0", kDesignOrder},
        {"-3", kDesignOrder},
        {"2", {QStringLiteral("23207"), QStringLiteral("23433"), QStringLiteral("26207"), QStringLiteral("26202")}},
        {"4000000000", {QStringLiteral("23207"), QStringLiteral("23433"), QStringLiteral("26207"), QStringLiteral("26202")}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.count);
        resetEngine();
        operators = {QStringLiteral("23207;A"), QStringLiteral("23433;B"), QStringLiteral("26202;C"), QStringLiteral("26207;D")};
        brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_NetworkPreferencesEnabled=true"),
                      QStringLiteral("Distri_NetworkPreferencesCount=") + QString::fromLatin1(t.count),
                      QStringLiteral("Distri_NetworkPreferences0=26207"), QStringLiteral("Distri_NetworkPreferences1=23433")});
        brand();
        EXPECT_EQ(ids(), t.order);
    }
}

TEST_F(DistributorTest, AWrongKeyReadsAsNoFileAndAnErrorMidwaySkipsTheStore)
{
    brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_ApplicationName=Other")}, QStringLiteral("Wrong Key Here 0000"));
    brand();
    EXPECT_EQ(window().Title(), QStringLiteral("CVL Configurator"));
    EXPECT_FALSE(c("PopupMenuDistriCountry").Visible());
    EXPECT_TRUE(c("StaticTextCreatedBy").Visible());

    // The logo frame is gone: the title is already set, the reordering not stored.
    resetEngine();
    brandingFile({QStringLiteral("Distri_Name=N"), QStringLiteral("Distri_ApplicationName=Nordfunk"),
                  QStringLiteral("Distri_NetworkPreferencesEnabled=true"), QStringLiteral("Distri_NetworkPreferencesCount=2"),
                  QStringLiteral("Distri_NetworkPreferences0=26207"), QStringLiteral("Distri_NetworkPreferences1=23433")});
    delete c("GroupBox1").widget();
    brand();
    EXPECT_EQ(window().Title(), QStringLiteral("Nordfunk"));
    EXPECT_EQ(ids(), kDesignOrder);
    EXPECT_EQ(debug, QStringList{QStringLiteral("Exception in showDistri")});

    // The key is a setting.
    qputenv("CVL_BRANDING_KEY", "Other Key Words 1234");
    EXPECT_EQ(brandingKey(), QStringLiteral("Other Key Words 1234"));
    qunsetenv("CVL_BRANDING_KEY");
    EXPECT_EQ(brandingKey().size(), 20);
}

TEST_F(DistributorTest, TheMessageBoxNamesTheDistributor)
{
    brandingFile({QStringLiteral("Distri_Name=Nordfunk"), QStringLiteral("Distri_Link=www.nordfunk.example^support@nordfunk.example")});
    DistributorStorage storage;
    storage.readDistributorInfos();
    EXPECT_TRUE(storage.showMessagebox());
    const QString cr = GlobalsAndUtils::CR;
    EXPECT_EQ(messages, QStringList{GlobalsAndUtils::texte(383) + cr + cr + QStringLiteral("     Nordfunk") + cr + cr +
                                    QStringLiteral("www.nordfunk.example") + cr + QStringLiteral("support@nordfunk.example")});
    EXPECT_FALSE(storage._Untitled_Action());

    messages.clear();
    DistributorStorage empty;
    EXPECT_FALSE(empty.showMessagebox());
    EXPECT_TRUE(messages.isEmpty());
}

}  // namespace
}  // namespace cvl::testing
