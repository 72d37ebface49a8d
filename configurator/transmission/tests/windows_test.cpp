// The protocol list and the band dialog as offscreen widgets, with their pictures.
#include "phase_fixture.h"

#include "cvl/transmissionwindows.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

void savePicture(QWidget& w, const QString& name)
{
    const QString dir = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + u'/' + name));
}

class WindowsTest : public TransmissionTest {
protected:
    void SetUp() override
    {
        TransmissionTest::SetUp();
        useFenster7Widgets();
        resetFensterKVBand();
        ModemTyp = 6;
        FirstRun = 0;
        Status = 99;
        ModemInitialisiert = 1;
    }
    void TearDown() override
    {
        resetFensterKVBand();
        resetFenster7();
        setFenster7Factory(nullptr);
        TransmissionTest::TearDown();
    }
    static Fenster7Widget& list() { return dynamic_cast<Fenster7Widget&>(Fenster7()); }
    // Shows and activates the window; the activation handler fills the list.
    static void activate(QWidget* w)
    {
        w->show();
        w->activateWindow();
        QApplication::setActiveWindow(w);
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowsTest, TheProtocolListFillsOnActivationAndAChoiceSendsTheMode)
{
    startSim(acceptingModem());
    index_list = QStringLiteral("0;10;17");
    Config_Index_List();
    UebertragungsparameterIndex = 17;
    QWidget* w = list().widget();
    EXPECT_FALSE(w->isVisible()) << "made hidden";
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Select Protocol"));
    EXPECT_EQ(w->size(), QSize(404, 260));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::Tool));
    activate(w);
    QListWidget* rows = w->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows->item(0)->text(), transmission::modeCaption(0, 6));
    EXPECT_EQ(rows->item(1)->text(), transmission::modeCaption(10, 6));
    EXPECT_EQ(rows->item(2)->text(), transmission::modeCaption(17, 6));
    EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("PushButtonClose"))->text(), texte(319));
    EXPECT_EQ(rows->geometry(), QRect(11, 14, 380, 202));
    EXPECT_TRUE(w->isVisible());
    // Another activation adds no rows.
    QApplication::setActiveWindow(nullptr);
    activate(w);
    EXPECT_EQ(rows->count(), 3);
    savePicture(*w, QStringLiteral("fenster7-select-protocol.png"));

    rows->setCurrentRow(0);
    EXPECT_EQ(UebertragungsparameterIndex, 0);
    EXPECT_EQ(UebertragungsparameterIndex_Store, 17);
    EXPECT_EQ(EinstellungHSCSDUebertragungsart, 0);
    EXPECT_FALSE(fenster7Exists());
    EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextProtokoll")).Text(), QStringLiteral("Mode 0"));
    ASSERT_TRUE(runUntil([&] { return sends(QStringLiteral("+CBST=7,0,1")) == 1; }));
}

TEST_F(WindowsTest, TheCloseButtonHidesTheListAndSelectsTheRememberedModesButton)
{
    index_list = QStringLiteral("0;10;17");
    Config_Index_List();
    UebertragungsparameterIndex = 17;
    activate(list().widget());
    QTest::mouseClick(list().PushButtonClose(), Qt::LeftButton);
    EXPECT_FALSE(list().widget()->isVisible());
    EXPECT_EQ(MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 17).Value(), 1);
    EXPECT_EQ(list().ListCount(), 3);
    // The window's own close button ends the instance without a change.
    list().widget()->close();
    EXPECT_FALSE(fenster7Exists());
    EXPECT_EQ(UebertragungsparameterIndex, 17);
}

TEST_F(WindowsTest, TheBandDialogsDefaultReturnAndEscape)
{
    struct Row {
        const char* reported;
        const char* defaultButton;  // "" for none
        const char* onReturn;       // "" when Return does nothing
    } rows[] = {
        {"4", "ButtonKV1900900", "5"},
        {"5", "ButtonKV9001800", "4"},
        {"", "", ""},
        {"x", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reported);
        OSBM_KV = QString::fromLatin1(r.reported);
        for (bool escape : {false, true}) {
            OSBM.clear();
            FensterKVBandDialog& dialog = FensterKVBand();
            EXPECT_EQ(dialog.size(), QSize(284, 148));
            EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
            activate(&dialog);
            QPointer<QDialog> alive(&dialog);
            for (QPushButton* b : {dialog.ButtonKV1900900(), dialog.ButtonKV9001800()})
                EXPECT_EQ(b->isDefault(), b->objectName() == QLatin1String(r.defaultButton)) << b->objectName().toStdString();
            QTest::keyClick(&dialog, escape ? Qt::Key_Escape : Qt::Key_Return);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QString stored = escape ? QStringLiteral("4") : QString::fromLatin1(r.onReturn);
            EXPECT_EQ(OSBM, stored) << (escape ? "Escape" : "Return");
            EXPECT_EQ(alive.isNull(), !stored.isEmpty()) << "a button closes the dialog and ends it";
            if (alive)
                resetFensterKVBand();
        }
    }
}

TEST_F(WindowsTest, TheBandDialogKeepsItsTextsAndDefaultOverActivations)
{
    OSBM_KV = QStringLiteral("4");
    FensterKVBandDialog& dialog = FensterKVBand();
    activate(&dialog);
    dialog.Event_Activate();
    OSBM_KV = QStringLiteral("x");
    dialog.Event_Activate();
    EXPECT_TRUE(dialog.ButtonKV1900900()->isDefault()) << "never taken away";
    EXPECT_FALSE(dialog.ButtonKV9001800()->isDefault());
    EXPECT_EQ(dialog.StaticTextKVHinweis()->text(), texte(164));
    EXPECT_EQ(dialog.ButtonKV1900900()->text(), texte(165));
    EXPECT_EQ(dialog.ButtonKV9001800()->text(), texte(166));
    EXPECT_EQ(dialog.StaticTextKVHinweis()->geometry(), QRect(10, 14, 264, 24));
    savePicture(dialog, QStringLiteral("fenster-kv-band.png"));
    QTest::mouseClick(dialog.ButtonKV1900900(), Qt::LeftButton);
    EXPECT_EQ(OSBM, QStringLiteral("5"));
}

}  // namespace
}  // namespace cvl::testing
