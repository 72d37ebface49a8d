/*
 * Checks which profile becomes the default when the SIM, the protocol or the attached devices
 * change. Each test starts with "Home" as the default, sets the current IMSI through the user
 * repository or fills the fake kit's device list, calls the recognition and reads the outcome from
 * the manager. Profiles made on the way are stored under a name built from device, IMSI and
 * protocol, so going back to an earlier combination finds the stored one and adds no other.
 */
#include "profile_fixture.h"

#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXConnProfileRecognition.h"

#include "fake_kit.h"

using namespace qxnetworker;

namespace {

// A manager whose default switch answers false without an error.
class RefusingManager : public QXCVLProfilesManager {
public:
    // Only the switch is replaced, so the recognition still finds the stored profiles and fails at
    // the last step.
    bool changeDefault(const QString&) override { return false; }
};

// An IMSI starts with the codes of country and network. Both numbers begin with 26201 and differ
// after that: same network, different subscriber.
constexpr char kHomeImsi[] = "262011111111111";
constexpr char kOtherSubscriber[] = "262012222222222";

class RecognitionTest : public ProfileStoreTest {
protected:
    void SetUp() override
    {
        // Has to come first: makeProfile needs the environment and the manager that it sets up.
        ProfileStoreTest::SetUp();
        makeProfile(
            QStringLiteral("Home"),
            [](QXCVLProfile& p) {
                p.setDeviceName(QStringLiteral("ttyUSB0"));
                p.setIMSINumber(QLatin1String(kHomeImsi));
                p.setProtocol(QStringLiteral("UMTS/HSDPA"));
                // A copy for another subscriber must drop the PIN and both GUIDs but keep the
                // password, so all of them get a value here.
                p.setPinNumber(QStringLiteral("0123"));
                p.setAuthPasswd(QStringLiteral("pw"));
                p.setCurrConnectionSessionGUID(QStringLiteral("curr"));
                p.setLastConnectionSessionGUID(QStringLiteral("last"));
            },
            true);
    }

    // The recognition takes the current IMSI from this repository, so a call here acts as a change
    // of SIM.
    void setSimImsi(const QString& imsi)
    {
        QXCVLUserRepository repo;
        ASSERT_TRUE(repo.beginSession());
        repo.setValue(imsi, QLatin1String(QXCVLUserRepository::kSimNumber));
        repo.endSession();
    }

    FakeKit kit;
};

}  // namespace

TEST_F(RecognitionTest, SameNetworkOtherSubscriberMakesANewDefaultProfile)
{
    setSimImsi(QLatin1String(kOtherSubscriber));
    QXConnProfileRecognition recognition(kit);
    EXPECT_EQ(recognition.recognizeProfileByCurrentIMSI(), 0);  // no profile of that SIM yet
    // The result 2 means that the default is now another profile, new or already stored; 1 means
    // that it already belongs to this SIM, and 3 that nothing was done.
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 2);

    // The slash in UMTS/HSDPA becomes an underscore, since the manager refuses names with a slash.
    const QString name = QStringLiteral("_ttyUSB0_262012222222222_UMTS_HSDPA");
    EXPECT_EQ(manager->copyDefaultProfileName(), name);
    QXCVLProfileHolder copy(manager->open(name));
    EXPECT_EQ(copy->getIMSINumber(), QLatin1String(kOtherSubscriber));
    EXPECT_TRUE(copy->getPinNumber().isEmpty());
    EXPECT_EQ(copy->getCurrConnectionSessionGUID(), QStringLiteral(""));
    EXPECT_EQ(copy->getLastConnectionSessionGUID(), QStringLiteral(""));
    EXPECT_EQ(copy->getProtocol(), QStringLiteral("UMTS/HSDPA"));
    EXPECT_EQ(copy->getAuthPasswd(), QStringLiteral("pw"));
    copy.reset();

    // Now the SIM owns the default; back on the first SIM the stored profile is found again.
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 1);
    setSimImsi(QLatin1String(kHomeImsi));
    EXPECT_EQ(recognition.recognizeProfileByCurrentIMSI(), 1);
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("Home"));
    EXPECT_EQ(recognition.recognizeProfileByCurrentIMSI(), 0);  // already the SIM's profile
    setSimImsi(QLatin1String(kOtherSubscriber));
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 2);  // the existing copy
    EXPECT_EQ(manager->copyDefaultProfileName(), name);
    // After switching there and back there are still two profiles, "Home" and the one copy.
    EXPECT_EQ(manager->findAndCopyAll().size(), 2);
}

TEST_F(RecognitionTest, NothingToDoWithoutImsiOrOnAnotherNetwork)
{
    QXConnProfileRecognition recognition(kit);
    EXPECT_EQ(recognition.recognizeProfileByCurrentIMSI(), 0);
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 3);
    // 22801 is not the 26201 of "Home", so its settings are not copied for this SIM.
    setSimImsi(QStringLiteral("228011111111111"));
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 3);
    setSimImsi(QStringLiteral(""));
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 3);
    // None of the calls so far may have left a profile behind.
    EXPECT_EQ(manager->findAndCopyAll(), QStringList{QStringLiteral("Home")});

    // A user without a store: no IMSI, nothing done.
    QXCVLUserRepository::removeSharedUserRepository();
    EXPECT_EQ(recognition.recognizeProfileByCurrentIMSI(), 0);
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 3);
}

TEST_F(RecognitionTest, FailedDefaultSwitchKeepsTheDefault)
{
    makeProfile(QStringLiteral("Other"), [](QXCVLProfile& p) {
        p.setDeviceName(QStringLiteral("ttyUSB0"));
        p.setIMSINumber(QLatin1String(kOtherSubscriber));
    });
    // This is the name that duplicateProfileTo builds from "Home" for GPRS, so the target already
    // exists when the switch is refused.
    makeProfile(QStringLiteral("_ttyUSB0_262011111111111_GPRS"), [](QXCVLProfile& p) { p.setMTU(1); });
    setSimImsi(QLatin1String(kOtherSubscriber));
    RefusingManager refusing;
    // Works through the refusing manager, while the checks below read the default through the
    // ordinary one.
    QXConnProfileRecognition recognition(kit, &refusing);
    EXPECT_EQ(recognition.recognizeProfileByCurrentIMSI(), 0);
    EXPECT_EQ(recognition.duplicateProfileForCurrentIMSI(), 3);
    EXPECT_FALSE(recognition.duplicateProfileTo(QStringLiteral("GPRS")));
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("Home"));
    // A profile found for an attached device that cannot be made the default is no success.
    kit.devices = {{QStringLiteral("ttyUSB0")}};
    EXPECT_EQ(recognition.recognizeProfileByCurrentDevices(), QXConnProfileRecognition::kNoProfileForDevices);
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("Home"));
}

TEST_F(RecognitionTest, DuplicateToAnotherProtocol)
{
    QXConnProfileRecognition recognition(kit);
    EXPECT_TRUE(recognition.duplicateProfileTo(QStringLiteral("GSM/GPRS")));
    const QString name = QStringLiteral("_ttyUSB0_262011111111111_GSM_GPRS");
    EXPECT_EQ(manager->copyDefaultProfileName(), name);
    {
        QXCVLProfileHolder copy(manager->open(name));
        EXPECT_EQ(copy->getProtocol(), QStringLiteral("GSM/GPRS"));
        // The SIM is the same, so the PIN stays, unlike in a copy for another subscriber.
        EXPECT_EQ(copy->getPinNumber(), QStringLiteral("0123"));
    }
    // Back and forth reuses the stored profiles.
    ASSERT_TRUE(manager->changeDefault(QStringLiteral("Home")));
    recognition.duplicateProfileTo(QStringLiteral("GSM/GPRS"));
    EXPECT_EQ(manager->copyDefaultProfileName(), name);
    EXPECT_EQ(manager->findAndCopyAll().size(), 2);
}

TEST_F(RecognitionTest, AttachedDevices)
{
    makeProfile(QStringLiteral("Second"), [](QXCVLProfile& p) { p.setDeviceName(QStringLiteral("ttyUSB0")); });
    makeProfile(QStringLiteral("Phone"), [](QXCVLProfile& p) { p.setDeviceName(QStringLiteral("ttyACM0")); });
    QXConnProfileRecognition recognition(kit);

    // No devices, or no profile for them.
    EXPECT_EQ(recognition.recognizeProfileByCurrentDevices(), 0);
    kit.devices = {{QStringLiteral("ttyS9")}};
    EXPECT_EQ(recognition.recognizeProfileByCurrentDevices(), 0);
    EXPECT_TRUE(recognition.copyRecognizedProfiles().isEmpty());

    // Profiles that all name the same device: the first becomes the default.
    kit.devices = {{QStringLiteral("ttyUSB0")}, {QStringLiteral("ttyS9")}, {QVariant(), QVariant()}};
    // The device without a profile and the one with null values are passed over. That leaves
    // ttyUSB0 with two profiles, and the first of them, "Home", is taken.
    EXPECT_EQ(recognition.recognizeProfileByCurrentDevices(), 1);
    EXPECT_EQ(recognition.copyRecognizedProfiles(), (QStringList{QStringLiteral("Home"), QStringLiteral("Second")}));
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("Home"));

    // Profiles of different devices: the caller chooses.
    kit.devices = {{QStringLiteral("ttyACM0")}, {QStringLiteral("ttyUSB0")}};
    // The list follows the order of the devices: "Phone" for ttyACM0, then the two profiles of
    // ttyUSB0. With the result 2 the default is left alone.
    EXPECT_EQ(recognition.recognizeProfileByCurrentDevices(), 2);
    EXPECT_EQ(recognition.copyRecognizedProfiles(),
              (QStringList{QStringLiteral("Phone"), QStringLiteral("Home"), QStringLiteral("Second")}));
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("Home"));

    kit.devices = {{QStringLiteral("ttyACM0")}};
    // One device with one profile leaves no choice, so "Phone" replaces "Home" as the default.
    EXPECT_EQ(recognition.recognizeProfileByCurrentDevices(), 1);
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("Phone"));
}
