// The profile choice window, the main window's keys and save request, the active configuration
// dialog, the preferences' validators and formatter, and the device lookup's matching rules.
#include "menu_fixture.h"

#include "windows/QXCVLConfigDialogCtrl.h"
#include "windows/QXCVLSelectProfileWinCtrl.h"
#include "windows/QXCVLWindow.h"
#include "device/QXDeviceGen.h"
#include "Preferences/QXValidator.h"

#include "QXDeviceRegistry.h"

#include "QXNetWorker/QXCVLRepository.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "testsupport/log.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace cvl;
using apptest::ProfileFields;

namespace {

class Windows : public apptest::MenuRoot {
protected:
    QLabel* label(const char* name) const
    {
        return controller->getConfigDialog()->findChild<QLabel*>(QLatin1String(name));
    }
    QPushButton* button(const char* name) const
    {
        return controller->getConfigDialog()->findChild<QPushButton*>(QLatin1String(name));
    }
    static void setNetworkInfo(const QVariantMap& info)
    {
        auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
        ASSERT_TRUE(repository->beginSession());
        repository->setDictionary(info, QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo));
        repository->endSession();
    }
    static QColor color(const QLabel* l) { return l->palette().color(QPalette::WindowText); }
};

const ProfileFields kProfile{QStringLiteral("home"), QStringLiteral("Tessaro Home"), QStringLiteral("TR620"),
                           QStringLiteral("UMTS"), QStringLiteral("ttyUSB1"), QStringLiteral("262011111111111")};

void setHomeOperator(const QString& name, const QString& id, bool manual)
{
    auto* store = qxnetworker::QXCVLProfilesManager::getInstance();
    qxnetworker::QXCVLProfileHolder p(store->open(name));
    p->setHomeOperatorID(id);
    p->setManualSelectedNetwork(manual);
}

}  // namespace

TEST_F(Windows, ProfileChoiceListsTheConnectableProfilesAndMakesTheChoiceTheDefault)
{
    addProfile(kProfile, true);
    addProfile({QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("TR615"), QStringLiteral("EDGE/GPRS"),
                QStringLiteral("ttyUSB3"), QString()});
    addProfile({QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("TR640"), QStringLiteral("UMTS"),
                QStringLiteral("ttyUSB5"), QString()});
    ASSERT_NO_FATAL_FAILURE(start());
    core->setConnectableProfiles({QStringLiteral("home"), QStringLiteral("b"), QStringLiteral("c")});
    QXCVLSelectProfileWinCtrl* window = controller->getSelectProfileWindow();
    const int matrixBefore = window->profilesMatrix()->height();
    const int windowBefore = window->height();
    ASSERT_EQ(matrixBefore, 30);

    window->updateDialog();
    EXPECT_EQ(window->profilesMatrix()->height(), 90);
    EXPECT_EQ(window->height(), windowBefore + 60);
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->rows()->checkedId(), -1);
    EXPECT_FALSE(window->selectButton()->isEnabled());
    const QList<QAbstractButton*> rows = window->rows()->buttons();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1]->text(), QStringLiteral("B Net / TR615 (EDGE/GPRS)"));
    EXPECT_EQ(rows[1]->toolTip(), rows[1]->text());
    EXPECT_EQ(rows[2]->geometry(), QRect(0, 60, window->profilesMatrix()->width(), 30));
    EXPECT_GE(window->selectButton()->y(), window->profilesMatrix()->geometry().bottom());

    window->open();
    apptest::saveArtifact(window, QStringLiteral("profile-choice"));
    // A screen reader's toggle chooses a row as a click does.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows[1]);
    ASSERT_TRUE(row && row->actionInterface());
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(window->rows()->checkedId(), 1);
    EXPECT_TRUE(window->selectButton()->isEnabled());
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(8, 15));  // on the radio mark
    EXPECT_TRUE(window->selectButton()->isEnabled());
    QTest::mouseClick(window->selectButton(), Qt::LeftButton);
    EXPECT_EQ(defaultProfile(), QStringLiteral("c"));
    EXPECT_FALSE(window->isVisible());

    // Filled again with fewer names, the list shrinks back.
    core->setConnectableProfiles({QStringLiteral("b")});
    window->updateDialog();
    EXPECT_EQ(window->profilesMatrix()->height(), 30);
    EXPECT_EQ(window->height(), windowBefore);
}

TEST_F(Windows, ReturnAndEnterOnTheMainWindowConnectAndGoNoFurther)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto* window = qobject_cast<QXCVLWindow*>(controller->getMainWindow());
    ASSERT_NE(window, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool connects;
    } rows[] = {{Qt::Key_Return, Qt::NoModifier, true},
                {Qt::Key_Enter, Qt::KeypadModifier, true},
                {Qt::Key_Enter, Qt::NoModifier, true},
                {Qt::Key_A, Qt::NoModifier, false}};
    for (const auto& row : rows) {
        core->calls.clear();
        testsupport::CapturedLog log;
        QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers);
        QCoreApplication::sendEvent(window, &press);
        EXPECT_EQ(core->calls.count(QStringLiteral("process")), row.connects ? 1 : 0) << row.key;
        EXPECT_EQ(press.isAccepted(), row.connects) << row.key;
        // What the user types is not logged.
        EXPECT_TRUE(log.lines.filter(QStringLiteral("KeyCode")).isEmpty()) << log.lines.join(u'\n').toStdString();
    }
}

TEST_F(Windows, TheSaveRequestReachesTheSupportAgentsOverTheBus)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QDBusConnection sender = QDBusConnection::connectToBus(bus->address(), connectionName + QStringLiteral("-post"));
    QDBusConnection receiver = bus->peer(connectionName + QStringLiteral("-agent"));
    {
        QXDistributedNotificationCenter postCenter(sender);
        QXDistributedNotificationCenter agentCenter(receiver);
        QStringList seen;
        agentCenter.addObserver(this, QString(), QString(),
                                [&](const QString& name, const QString& object, const QVariantMap& info) {
                                    seen << name << object << QString::number(info.size());
                                });
        auto* window = qobject_cast<QXCVLWindow*>(controller->getMainWindow());
        window->setNotificationCenter(&postCenter);
        window->sendSaveNotification();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !seen.isEmpty(); }));
        EXPECT_EQ(seen, (QStringList{QStringLiteral("CVLSupportInfoSaveNotification"), QString(), QStringLiteral("0")}));
        window->setNotificationCenter(nullptr);
    }
    QDBusConnection::disconnectFromBus(connectionName + QStringLiteral("-post"));
    QDBusConnection::disconnectFromBus(connectionName + QStringLiteral("-agent"));
}

TEST_F(Windows, ActiveConfigurationFitsWithoutNetworkInformation)
{
    addProfile(kProfile, true);
    setHomeOperator(QStringLiteral("home"), QStringLiteral("26201"), false);
    ASSERT_NO_FATAL_FAILURE(start());
    QXCVLConfigDialogCtrl* dialog = controller->getConfigDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Active Configuration"));
    EXPECT_EQ(label("labelActiveProvider")->text(), QStringLiteral("Active Network:"));
    dialog->updateDialog();
    EXPECT_EQ(button("buttonOK")->text(), QStringLiteral("OK"));
    EXPECT_TRUE(button("buttonOK")->isDefault());
    EXPECT_FALSE(button("buttonChange")->isDefault());
    EXPECT_EQ(button("buttonChange")->text(), QStringLiteral("Change"));
    EXPECT_EQ(label("titleTextField")->text(), QStringLiteral("Setting and Network"));
    EXPECT_EQ(color(label("connectionSetting")), QColor(Qt::black));
    EXPECT_EQ(label("connectionSetting")->text(), QStringLiteral("Tessaro Home"));
    EXPECT_EQ(label("connectionType")->text(), QStringLiteral("UMTS"));
    EXPECT_EQ(label("deviceName")->text(), QStringLiteral("TR620"));
    EXPECT_EQ(label("deviceName")->toolTip(), QStringLiteral("TR620"));
    EXPECT_TRUE(label("activeProvider")->text().isEmpty());
    EXPECT_FALSE(dialog->quitFlag());

    // OK goes back to the ready state and the application goes on.
    core->goToState(CVL_CONFIGURING);
    dialog->open();
    apptest::saveArtifact(dialog, QStringLiteral("active-configuration-fits"));
    QTest::mouseClick(button("buttonOK"), Qt::LeftButton);
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Windows, ActiveConfigurationMarksAnotherHomeNetworkAndQuits)
{
    addProfile(kProfile, true);
    setHomeOperator(QStringLiteral("home"), QStringLiteral("26201"), true);
    ASSERT_NO_FATAL_FAILURE(start());  // start-up drops old network information
    setNetworkInfo({{QStringLiteral("HomeOperatorID"), QStringLiteral("26202")},
                    {QStringLiteral("HomeOperatorShortName"), QStringLiteral("Rival")},
                    {QStringLiteral("OperatorShortName"), QStringLiteral("Rival Roam")}});
    QXCVLConfigDialogCtrl* dialog = controller->getConfigDialog();
    dialog->updateDialog();
    EXPECT_EQ(label("titleTextField")->text(), QStringLiteral("Please check the settings:"));
    EXPECT_EQ(color(label("titleTextField")), QColor(Qt::red));
    EXPECT_EQ(color(label("connectionSetting")), QColor(Qt::red));
    EXPECT_EQ(button("buttonOK")->text(), QStringLiteral("Quit"));
    EXPECT_FALSE(button("buttonOK")->isDefault());
    EXPECT_TRUE(button("buttonChange")->isDefault()) << "Return changes the configuration";
    EXPECT_TRUE(dialog->quitFlag());
    // Manual selection is shown; two words of the active network show the second.
    EXPECT_EQ(label("connectionSetting")->text(), QStringLiteral("[man] Tessaro Home"));
    EXPECT_EQ(label("connectionSetting")->toolTip(), QStringLiteral("[manual] Current: 'Rival'"));
    EXPECT_EQ(label("activeProvider")->text(), QStringLiteral("Roam"));
    EXPECT_EQ(label("activeProvider")->toolTip(), QStringLiteral("Rival Roam"));

    // One word is shown whole; the same home network fits again.
    setHomeOperator(QStringLiteral("home"), QStringLiteral("26202"), false);
    setNetworkInfo({{QStringLiteral("OperatorShortName"), QStringLiteral("Rival")}});
    dialog->updateDialog();
    EXPECT_EQ(label("activeProvider")->text(), QStringLiteral("Rival"));
    EXPECT_EQ(button("buttonOK")->text(), QStringLiteral("OK"));
    EXPECT_EQ(color(label("connectionSetting")), QColor(Qt::black));

    setHomeOperator(QStringLiteral("home"), QStringLiteral("26201"), false);
    dialog->open();
    dialog->updateDialog();
    apptest::saveArtifact(dialog, QStringLiteral("active-configuration-mismatch"));
    core->goToState(CVL_CONFIGURING);
    QTest::mouseClick(button("buttonOK"), Qt::LeftButton);
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    EXPECT_EQ(terminations, 1);
}

TEST_F(Windows, ActiveConfigurationNamesTheHomeNetworkOnceAsHome)
{
    // The network's own name and the profile's name for it differ; on the home network the line
    // says that it is the home network, abroad it shows the bare name.
    addProfile(kProfile, true);
    setHomeOperator(QStringLiteral("home"), QStringLiteral("26202"), false);
    ASSERT_NO_FATAL_FAILURE(start());
    QXCVLConfigDialogCtrl* dialog = controller->getConfigDialog();
    const struct {
        const char* registered;
        const char* shown;
    } rows[] = {{"26202", "Brennvik (home network)"}, {"26201", "Brennvik"}, {"", "Brennvik"}};
    for (const auto& row : rows) {
        setNetworkInfo({{QStringLiteral("HomeOperatorID"), QStringLiteral("26202")},
                        {QStringLiteral("HomeOperatorShortName"), QStringLiteral("Brennvik")},
                        {QStringLiteral("OperatorID"), QString::fromLatin1(row.registered)},
                        {QStringLiteral("OperatorShortName"), QStringLiteral("Brennvik")}});
        dialog->updateDialog();
        EXPECT_EQ(button("buttonOK")->text(), QStringLiteral("OK")) << row.registered;
        EXPECT_EQ(label("activeProvider")->text(), QString::fromLatin1(row.shown)) << row.registered;
        EXPECT_EQ(label("activeProvider")->toolTip(), QStringLiteral("Brennvik")) << row.registered;
        EXPECT_EQ(label("connectionSetting")->text(), QStringLiteral("Tessaro Home")) << row.registered;
    }
    setNetworkInfo({{QStringLiteral("HomeOperatorID"), QStringLiteral("26202")},
                    {QStringLiteral("OperatorID"), QStringLiteral("26202")},
                    {QStringLiteral("OperatorShortName"), QStringLiteral("Brennvik")}});
    dialog->open();
    dialog->updateDialog();
    const QLabel* active = label("activeProvider");
    EXPECT_LE(active->fontMetrics().horizontalAdvance(active->text()), active->width()) << "shown whole";
    apptest::saveArtifact(dialog, QStringLiteral("active-configuration-home-network"));
    dialog->done(QDialog::Accepted);
}

TEST(Validators, NumberValidatorAcceptsPositiveWholeNumbersOnly)
{
    const struct {
        const char* text;
        bool valid;
    } rows[] = {{"15", true}, {"1", true}, {"0", false}, {"-3", false}, {"12a", false}, {"", false}, {"1.5", false},
                {"3 4", false}};
    for (const auto& row : rows) {
        QXCVLPrefsNumberValidator validator;
        validator.validateValue(QStringLiteral("7"));
        EXPECT_EQ(validator.validateValue(QString::fromLatin1(row.text)), row.valid) << row.text;
        EXPECT_EQ(validator.revert().toString(), row.valid ? QString::fromLatin1(row.text) : QStringLiteral("7"))
            << row.text;
    }
}

TEST(Validators, FormatterLimitsDigitsWhileTyping)
{
    QXLimitedNumStrFormatter formatter(3);
    const struct {
        const char* text;
        bool accepted;
    } rows[] = {{"999", true}, {"1000", false}, {"", true}, {"-12", true}, {"1 2", true}, {"12a", false}, {"1.5", false}};
    for (const auto& row : rows) {
        EXPECT_EQ(formatter.isPartialStringValid(QString::fromLatin1(row.text)), row.accepted) << row.text;
        QString text = QString::fromLatin1(row.text);
        int pos = 0;
        EXPECT_EQ(formatter.validate(text, pos) == QValidator::Acceptable, row.accepted) << row.text;
    }
    EXPECT_FALSE(QXLimitedNumStrFormatter::isInteger(QString()));
    EXPECT_TRUE(QXLimitedNumStrFormatter().isPartialStringValid(QStringLiteral("123456789012")));
    EXPECT_EQ(QXLimitedNumStrFormatter::getObjectValue(QStringLiteral("42")), QVariant(qlonglong(42)));
    EXPECT_EQ(QXLimitedNumStrFormatter::getObjectValue(QStringLiteral("4x")), QVariant(QStringLiteral("4x")));
    EXPECT_EQ(QXLimitedNumStrFormatter::stringForObjectValue(QVariant(17)), QStringLiteral("17"));
    EXPECT_EQ(QXLimitedNumStrFormatter::stringForObjectValue(QVariant(QStringLiteral("ab"))), QStringLiteral("ab"));
    EXPECT_EQ(QXLimitedNumStrFormatter::stringForObjectValue(QVariant(QVariantList{})), QString());
}

TEST(DeviceGen, MatchingRulesPerRegistryClass)
{
    const struct {
        const char* className;
        QVariantMap expected;
    } rows[] = {
        {"IOPCCard16Device", {{QStringLiteral("IONameMatch"), QStringLiteral("pccard1234,ab")}}},
        {"IOPCIDevice", {{QStringLiteral("IONameMatch"), QStringLiteral("pci1234,ab")}}},
        {"iousbdevice", {{QStringLiteral("idVendor"), 0x1234}, {QStringLiteral("idProduct"), 0xab}}},
        {"IOSerialBSDClient", {}},
    };
    for (const auto& row : rows) {
        const QXDeviceGen gen(::DevPropertyMatch{15330, 0x1234, 0xAB, 0, "TR620", row.className});
        EXPECT_EQ(gen.getMatchingDict(), row.expected) << row.className;
    }
}

TEST(DeviceGen, FindsTheCalloutDeviceOfTheMatchingDevice)
{
    struct Registry : QXDeviceRegistry {
        QStringList presentDevices() override { return {QStringLiteral("/sys/a"), QStringLiteral("/sys/b")}; }
        QXDeviceFacts readFacts(const QString& syspath, bool) override
        {
            QXDeviceFacts facts;
            facts.present = true;
            facts.subsystem = QStringLiteral("pcmcia");
            facts.vendorID = 0x1234;
            facts.productID = syspath.endsWith(u'a') ? 0x99 : 0xab;  // only b matches
            facts.portPaths = syspath.endsWith(u'a') ? QStringList{QStringLiteral("/dev/modem-a")}
                                                     : QStringList{QStringLiteral("/dev/ttyS4"), QStringLiteral("/dev/Modem0")};
            return facts;
        }
        void watch(std::function<void(const QString&, const QString&)>) override {}
        QVariantMap dump(const QString&) override { return {}; }
    };
    const QXDeviceGen gen(::DevPropertyMatch{15330, 0x1234, 0xAB, 0, "TR620", "IOPCCard16Device"},
                          std::make_shared<Registry>());
    EXPECT_EQ(gen.getDeviceBSDPath(), QStringLiteral("/dev/Modem0"));
    EXPECT_EQ(gen.getDeviceBSDPathWithPattern(QStringLiteral("ttys")), QStringLiteral("/dev/ttyS4"));
    EXPECT_TRUE(gen.getDeviceBSDPathWithPattern(QStringLiteral("usb")).isEmpty());
}

TEST_F(Windows, TheConfigurationDialogOpensOnTheActiveMainWindowOnly)
{
    addProfile(kProfile, true);
    ASSERT_NO_FATAL_FAILURE(start());
    QWidget* main = controller->getMainWindow();
    main->hide();
    core->configDialog();
    EXPECT_EQ(core->postUpdateSelector(), QByteArray("configDialog")) << "asked again when the window is up";
    EXPECT_FALSE(controller->getConfigDialog()->isVisible());

    ASSERT_TRUE(testsupport::pumpUntil([&] { return main->isActiveWindow(); }));
    core->configDialog();
    QXCVLConfigDialogCtrl* dialog = controller->getConfigDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), main);
    EXPECT_EQ(label("connectionSetting")->text(), QStringLiteral("Tessaro Home")) << "filled when shown";
    // As a sheet it holds back the items that need the ready state.
    EXPECT_FALSE(realMenus.itemWithTag(QXCVLMenuManager::kChangeProfileItem)->isEnabled());
    dialog->clearWindow();
    EXPECT_TRUE(realMenus.itemWithTag(QXCVLMenuManager::kChangeProfileItem)->isEnabled());
}

TEST_F(Windows, ReturnOnAMismatchChangesTheConfiguration)
{
    addProfile(kProfile, true);
    setHomeOperator(QStringLiteral("home"), QStringLiteral("26201"), false);
    setEnv("CORVILO_CONFIGURATOR", tmp.path() + QStringLiteral("/none/CVL Configurator"));
    ASSERT_NO_FATAL_FAILURE(start());
    setNetworkInfo({{QStringLiteral("HomeOperatorID"), QStringLiteral("26202")}});
    controller->showMainWindow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->getMainWindow()->isActiveWindow(); }));
    core->configDialog();
    QXCVLConfigDialogCtrl* dialog = controller->getConfigDialog();
    ASSERT_TRUE(dialog->isVisible());
    ASSERT_TRUE(dialog->quitFlag());
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(terminations, 0) << "Return is not Quit";
    // The configurator was asked for; here it cannot start, which the launch error tells.
    ASSERT_TRUE(testsupport::pumpUntil([] {
        auto* box = qobject_cast<QMessageBox*>(QXCVLSheetsManager::getInstance().currentSheet());
        return box && box->text() == QStringLiteral("Error start CVL Configurator");
    }));
}
