// The warning of the manual settings fallback: the box itself offscreen, and the loop that shows
// it until a manual choice, the quit or the way back to automatic selection.
#include "detection_fixture.h"

#include "cvl/warningbox.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Once the box is up: `inspect` it, then click the button of that name.
void whenBoxShows(const std::function<void(QMessageBox&)>& inspect, const QString& button)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        inspect(*box);
        if (auto* b = box->findChild<QPushButton*>(button))
            b->click();
        else
            box->done(0);  // the box has no button for Escape or its close box
    });
    poll->start();
}

void saveArtifact(QWidget& w, const QString& name)
{
    const QString dir = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + u'/' + name));
}

class WarningTest : public DetectionTest {
protected:
    // As both callers build it: the platform's line end (CR) between the two texts.
    QString message() const { return texte(45) + u'\r' + texte(1010); }
};

TEST_F(WarningTest, BoxShowsItsTextsAndButtons)
{
    whenBoxShows(
        [&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            EXPECT_EQ(box.text(), texte(45) + u'\n' + texte(1010)) << "CR shows as a line break";
            const auto* action = box.findChild<QPushButton*>(QStringLiteral("ActionButton"));
            const auto* alternate = box.findChild<QPushButton*>(QStringLiteral("AlternateButton"));
            const auto* cancel = box.findChild<QPushButton*>(QStringLiteral("CancelButton"));
            ASSERT_TRUE(action && alternate && cancel);
            EXPECT_EQ(action->text(), texte(1008));
            EXPECT_EQ(alternate->text(), texte(366));
            EXPECT_EQ(cancel->text(), texte(1009));
            EXPECT_TRUE(action->isVisible() && alternate->isVisible() && cancel->isVisible());
            saveArtifact(box, QStringLiteral("warning-choose-network.png"));
        },
        QStringLiteral("CancelButton"));
    EXPECT_EQ(differFunktions::myWarningBoxChooseNetwork(message(), 3), 3);

    whenBoxShows([](QMessageBox& box) { EXPECT_FALSE(box.findChild<QPushButton*>(QStringLiteral("CancelButton"))); },
                 QStringLiteral("AlternateButton"));
    EXPECT_EQ(differFunktions::myWarningBoxChooseNetwork(message(), 2), 2);

    whenBoxShows([](QMessageBox&) {}, QStringLiteral("ActionButton"));
    EXPECT_EQ(differFunktions::myWarningBoxChooseNetwork(message(), 2), 1);

    // Closed without a button: the first way.
    whenBoxShows([](QMessageBox&) {}, QStringLiteral("no such button"));
    EXPECT_EQ(differFunktions::myWarningBoxChooseNetwork(message(), 3), 1);
}

TEST_F(WarningTest, QuitButtonEndsTheProgramWithZero)
{
    neighbours->realBox = true;
    whenBoxShows([](QMessageBox&) {}, QStringLiteral("AlternateButton"));
    GSMNetworks::letUserChooseSettingsManually(message());
    EXPECT_EQ(quitHooks->codes, QList<int>{0});
    EXPECT_TRUE(neighbours->manualSelectionActions.isEmpty());
}

TEST_F(WarningTest, CancelledSelectionBringsTheWarningBackUntilAChoice)
{
    COPS = true;
    Status = 5;
    neighbours->answers = {1, 1};
    neighbours->choices = {ManualChoice{}, ManualChoice{op(QStringLiteral("26207")), gprsOf(op(QStringLiteral("26207")))}};
    GSMNetworks::letUserChooseSettingsManually(message());
    EXPECT_EQ(neighbours->warnings, (QStringList{message(), message()}));
    EXPECT_EQ(neighbours->manualSelectionActions, (QList<bool>{true, true}));
    EXPECT_TRUE(OPS_Manually);
    EXPECT_TRUE(coreHooks->checkBoxOPS_Manually);
    EXPECT_TRUE(coreHooks->checkBoxOPS_Manually_Initialized);
    EXPECT_EQ(GDCONT_APN, QStringLiteral("internet.alpha.de"));
    EXPECT_EQ(strOPS_ID, QStringLiteral("26207"));
    EXPECT_EQ(neighbours->initEnds, 1);
    EXPECT_TRUE(quitHooks->codes.isEmpty());
}

TEST_F(WarningTest, OwnSettingEndsTheLoop)
{
    COPS = true;
    neighbours->answers = {1};
    coreHooks->checkBoxVPN = true;  // the selection switched to the own setting
    GSMNetworks::letUserChooseSettingsManually(message());
    EXPECT_EQ(neighbours->warnings.size(), 1);
    EXPECT_FALSE(coreHooks->checkBoxOPS_Manually);
}

TEST_F(WarningTest, ThirdWayGoesBackToAutomaticSelection)
{
    neighbours->answers = {3};
    GSMNetworks::letUserChooseSettingsManually(message());
    EXPECT_EQ(neighbours->automaticSelections, 1);
    EXPECT_TRUE(neighbours->manualSelectionActions.isEmpty());
    EXPECT_TRUE(quitHooks->codes.isEmpty());
}

}  // namespace
}  // namespace cvl::testing
