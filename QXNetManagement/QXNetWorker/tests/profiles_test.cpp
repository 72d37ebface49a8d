/*
 * Exercises the profile store from both sides: through the manager and its profile objects, and
 * through the bytes of the file behind them. Most tests fill profiles with makeProfile, then check
 * the result by reopening, by getters, by comparing raw bytes or by decoding the file. The cipher,
 * damage and odd-tree tests also change the key or the file itself; where they need a fresh start
 * they release the manager first and take a new instance. The last test lets two child processes
 * write to the same store and checks that neither loses the other's changes.
 */
#include "profile_fixture.h"

#include "QXRegistrationCore/QXRegistry.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

using namespace qxnetworker;

namespace {

void fillEveryKey(QXCVLProfile& p)
{
    p.setDeviceName(QStringLiteral("ttyUSB0"));
    p.setMonitorDeviceName(QStringLiteral("ttyUSB2"));
    p.setModemName(QStringLiteral("E1550"));
    p.setMaxDownSpeed(7200000);
    p.setMaxUploadSpeed(4294967295u);
    p.setCoreInitString(QStringLiteral("ATZ"));
    p.setConnectInitString(QStringLiteral("AT&F\n[LABEL_APN_LINE]"));
    p.setGPRSSetupString(QStringLiteral("AT+CGDCONT=1,\"IP\",\"internet\""));
    p.setDeviceId(5000);
    p.setRevision(QStringLiteral("11.608"));
    p.setNetwork(QStringLiteral("Operator One"));
    p.setProtocol(QStringLiteral("UMTS/GPRS"));
    p.setDNSAddrs({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")});
    p.setOperatorID(QStringLiteral("00101"));
    p.setDialNumber(QStringLiteral("*99#"));
    p.setRoamingSituation(true);
    p.setHomeProviderName(QStringLiteral("Home"));
    p.setActiveProviderName(QStringLiteral("Active"));
    p.setActiveProviderID(QStringLiteral("26201"));
    p.setHomeOperatorID(QStringLiteral("26202"));
    p.setPinNumber(QStringLiteral("0123"));
    p.setManualSelectedNetwork(true);
    p.setIMSINumber(QStringLiteral("262011234567890"));
    p.setIMEINumber(QStringLiteral("356938035643809"));
    p.setBearerType(2);
    p.setAuthName(QStringLiteral("user"));
    p.setAuthPasswd(QStringLiteral("Sup3rS3cretPw"));
    p.setTimeLimit(3600.5);
    p.setIdleTime(300.0);
    p.setBytesLimit(1000000);
    p.setMTU(1498);
    p.setLastConnectionSessionGUID(QStringLiteral("last-guid"));
    p.setCurrConnectionSessionGUID(QStringLiteral("curr-guid"));
}

// Every getter's value, for comparing two profiles.
QVariantList everyValue(const QXCVLProfile& p)
{
    // Reads in the order in which fillEveryKey writes. A new key needs a line in both functions,
    // since a key left out here would go unnoticed by the copy test.
    return {p.getDeviceName(), p.getMonitorDeviceName(), p.getModemName(), p.getMaxDownSpeed(),
            p.getMaxUploadSpeed(), p.getCoreInitString(), p.getConnectInitString(), p.getGPRSSetupString(),
            p.getDeviceId(), p.getRevision(), p.getNetwork(), p.getProtocol(), p.getDNSAddrs(),
            p.getOperatorID(), p.getDialNumber(), p.getRoamingSituation(), p.getHomeProviderName(),
            p.getActiveProviderName(), p.getActiveProviderID(), p.getHomeOperatorID(), p.getPinNumber(),
            p.getManualSelectedNetwork(), p.getIMSINumber(), p.getIMEINumber(), p.getBearerType(),
            p.getAuthName(), p.getAuthPasswd(), p.getTimeLimit(), p.getIdleTime(), p.getBytesLimit(),
            p.getMTU(), p.getLastConnectionSessionGUID(), p.getCurrConnectionSessionGUID()};
}

}  // namespace

// Goes through two states, first no store at all and then a store with a profile but no default
// link. Both must throw the same text: open() without a name follows the link and does not fall
// back to the one profile that exists.
TEST_F(ProfileStoreTest, OpenWithoutDefaultLinkThrows)
{
    EXPECT_FALSE(manager->isRepositoryExists());
    EXPECT_FALSE(manager->isProfileExists());
    EXPECT_EQ(thrownText([&] { manager->open(); }), "Default profile does not exists");

    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setDeviceName(QStringLiteral("ttyUSB0")); });
    EXPECT_TRUE(manager->isRepositoryExists());
    EXPECT_TRUE(manager->isProfileExists(QStringLiteral("A")));
    // Without a name the question is about the default, so the presence of A does not make it
    // true.
    EXPECT_FALSE(manager->isProfileExists());
    EXPECT_FALSE(manager->isProfileExists(QStringLiteral("B")));
    EXPECT_EQ(thrownText([&] { manager->open(); }), "Default profile does not exists");
}

// A slash separates the levels of a key path, as in "Device/Device Name", so a name with one would
// address another node of the tree. "Default" is the entry that holds the link and sits beside the
// profiles, so it cannot be a profile name either.
TEST_F(ProfileStoreTest, RefusesNamesThatLeaveTheProfileSubtree)
{
    for (const QString& name : {QString(), QStringLiteral(""), QStringLiteral("a/b"),
                                QStringLiteral("Default"), QStringLiteral("../x")})
        EXPECT_EQ(thrownText([&] { manager->open(name); }), "Profile name not valid") << name.toStdString();
}

// The manager hands out one object per name and counts the opens: 2 after the second open, 1 after
// the first close. Because a and b are the same pointer, neither may be used after the second
// close.
TEST_F(ProfileStoreTest, SameNameIsOneObjectWithCount)
{
    QXCVLProfile* a = manager->open(QStringLiteral("A"));
    QXCVLProfile* b = manager->open(QStringLiteral("A"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->retainCount(), 2);
    a->setDialNumber(QStringLiteral("*99#"));
    b->close();
    EXPECT_EQ(a->retainCount(), 1);
    a->close();
    // Gone: the next open makes a fresh object with count 1 over the stored values.
    QXCVLProfileHolder again(manager->open(QStringLiteral("A")));
    EXPECT_EQ(again->retainCount(), 1);
    EXPECT_EQ(again->getDialNumber(), QStringLiteral("*99#"));
}

// B is made before A, so the expected order A, B shows that names do not come back in order of
// creation. Both share device id 5000 but differ in device name, which lets one filter match both
// and another match B alone.
TEST_F(ProfileStoreTest, DefaultProfileAndFinding)
{
    makeProfile(QStringLiteral("B"), [](QXCVLProfile& p) {
        p.setDeviceName(QStringLiteral("ttyUSB0"));
        p.setDeviceId(5000);
    });
    makeProfile(
        QStringLiteral("A"),
        [](QXCVLProfile& p) {
            p.setDeviceName(QStringLiteral("ttyACM0"));
            p.setDeviceId(5000);
        },
        true);
    EXPECT_TRUE(manager->isProfileExists());
    // The entry "Default" is in the store, but it is the link and not a profile, so asking for it
    // by name gives false while asking without a name gives true.
    EXPECT_FALSE(manager->isProfileExists(QStringLiteral("Default")));
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("A"));
    EXPECT_TRUE(manager->isDefault(QStringLiteral("A")));
    EXPECT_FALSE(manager->isDefault(QStringLiteral("B")));
    {
        QXCVLProfileHolder def(manager->open());
        EXPECT_EQ(def->getProfileName(), QStringLiteral("A"));
        EXPECT_TRUE(manager->isDefault(def.get()));
    }

    EXPECT_EQ(manager->findAndCopyAll(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // A filter maps key paths to wanted values, and find answers with a single name. Here ttyUSB0
    // is the device of B alone.
    EXPECT_EQ(manager->find({{QStringLiteral("Device/Device Name"), QStringLiteral("ttyUSB0")}}), QStringLiteral("B"));
    EXPECT_EQ(manager->findAndCopyAll({{QStringLiteral("Device/DeviceID"), 5000}}),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // No match gives a null string, which a caller can tell from a name.
    EXPECT_TRUE(manager->find({{QStringLiteral("Device/Device Name"), QStringLiteral("ttyS0")}}).isNull());
    // A filter key that a profile lacks does not match it.
    EXPECT_TRUE(manager->findAndCopyAll({{QStringLiteral("Profile/IMSI Number"), QStringLiteral("1")}}).isEmpty());
}

TEST_F(ProfileStoreTest, ChangeDefault)
{
    makeProfile(QStringLiteral("B"), [](QXCVLProfile&) {});
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1500); }, true);
    // Stays open across the switch. It remains profile A, so isDefault must turn false for it once
    // the link points to B.
    QXCVLProfileHolder def(manager->open());
    // Taken after the open, so that nothing written while opening can disturb the comparison.
    const QByteArray before = storeBytes();
    // Every write draws a new nonce, so equal bytes mean nothing was written.
    EXPECT_TRUE(manager->changeDefault(QStringLiteral("A")));
    EXPECT_EQ(storeBytes(), before);

    EXPECT_TRUE(manager->changeDefault(QStringLiteral("B")));
    EXPECT_NE(storeBytes(), before);
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("B"));
    EXPECT_FALSE(manager->isDefault(def.get()));
    // A new open() follows the moved link to B, although A is still held through def.
    QXCVLProfileHolder b(manager->open());
    EXPECT_EQ(b->getProfileName(), QStringLiteral("B"));
}

// A held object outlives its stored data. After the removal it reports itself invalid and its
// getters throw, so a caller cannot mistake a removed profile for one with absent values.
TEST_F(ProfileStoreTest, RemoveAllInvalidatesHeldProfiles)
{
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1500); }, true);
    QXCVLProfileHolder held(manager->open(QStringLiteral("A")));
    EXPECT_TRUE(manager->removeAll());
    EXPECT_FALSE(held->isValid());
    EXPECT_EQ(thrownText([&] { held->getProfileName(); }), "Profile not valid anymore");
    EXPECT_EQ(thrownText([&] { held->getMTU(); }), "Profile not valid anymore");
    EXPECT_EQ(thrownText([&] { manager->open(); }), "Default profile does not exists");
    EXPECT_TRUE(manager->findAndCopyAll().isEmpty());
    // With nothing left to remove, the second call answers false.
    EXPECT_FALSE(manager->removeAll());

    // Opening the name again revalidates the held object.
    QXCVLProfileHolder again(manager->open(QStringLiteral("A")));
    EXPECT_EQ(again.get(), held.get());
    EXPECT_TRUE(held->isValid());
    // The revalidated object stands for a new, empty profile: the 1500 stored before the removal
    // must not come back.
    EXPECT_EQ(held->getMTU(), 0u);
}

// Removal through a held object takes away that profile's entry and invalidates the object, while
// B stays. The holder a still owns its reference and gives it up at the end of the scope, although
// the profile is no longer valid.
TEST_F(ProfileStoreTest, RemoveOneProfile)
{
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1500); });
    makeProfile(QStringLiteral("B"), [](QXCVLProfile& p) { p.setMTU(1400); });
    QXCVLProfileHolder a(manager->open(QStringLiteral("A")));
    EXPECT_TRUE(manager->remove(a.get()));
    EXPECT_FALSE(a->isValid());
    EXPECT_FALSE(manager->isProfileExists(QStringLiteral("A")));
    EXPECT_EQ(manager->findAndCopyAll(), QStringList{QStringLiteral("B")});
}

// Three stages run on one open profile: keys that are absent, values of each type after
// fillEveryKey, and numbers stored where text is expected. The order matters, since the first
// stage needs a profile that has not been written to.
TEST_F(ProfileStoreTest, ValuesKeepTheirTypesAndTextStaysText)
{
    QXCVLProfileHolder p(manager->open(QStringLiteral("A")));
    // Absent keys: none, 0, 0.0, false.
    EXPECT_TRUE(p->getDeviceName().isNull());
    EXPECT_TRUE(p->getDNSAddrs().isEmpty());
    EXPECT_EQ(p->getMTU(), 0u);
    EXPECT_EQ(p->getTimeLimit(), 0.0);
    EXPECT_FALSE(p->getRoamingSituation());
    EXPECT_TRUE(p->getPinNumber().isEmpty());

    fillEveryKey(*p);
    // Text made of digits must come back as written; kept as numbers, 0123 would read as 123 and
    // 00101 as 101.
    EXPECT_EQ(p->getPinNumber(), QStringLiteral("0123"));
    EXPECT_EQ(p->getOperatorID(), QStringLiteral("00101"));
    EXPECT_EQ(p->getMaxUploadSpeed(), 4294967295u);
    EXPECT_EQ(p->getTimeLimit(), 3600.5);
    EXPECT_EQ(p->getDNSAddrs(), (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}));
    // The getter also turns stored numbers into text and would hide a wrong type, so the type in
    // the store is checked directly.
    EXPECT_EQ(p->copyValue(QStringLiteral("Profile/Pin Number")).typeId(), QMetaType::QString);

    // Numbers of older files: a stored PIN 0 is no PIN, other numbers read as their digits.
    const struct {
        // The value placed under the key as it is, and beside it the text that the getter must
        // give. The last row marks the border of the zero rule: it holds for the number 0, while
        // the text 00000 is kept as a PIN.
        QVariant stored;
        QString pin;
    } rows[] = {{QVariant(qint64(0)), QStringLiteral("")},
                {QVariant(qint64(1234)), QStringLiteral("1234")},
                {QVariant(QStringLiteral("")), QStringLiteral("")},
                {QVariant(QStringLiteral("00000")), QStringLiteral("00000")}};
    for (const auto& row : rows) {
        // Goes round setPinNumber, which stores text, to put a number under the key.
        p->setValue(QStringLiteral("Profile/Pin Number"), row.stored);
        EXPECT_EQ(p->getPinNumber(), row.pin) << row.stored.toString().toStdString();
    }
    // The operator id follows the same rule as the PIN: the number 26201 reads as the text 26201.
    p->setValue(QStringLiteral("Profile/OperatorID"), qint64(26201));
    EXPECT_EQ(p->getOperatorID(), QStringLiteral("26201"));
}

// Assignment between profiles carries over the stored values but not the identity: the target
// keeps its own name and takes the source's keys, session GUIDs and PIN included.
TEST_F(ProfileStoreTest, CopyingOntoANewNameCopiesEveryKey)
{
    makeProfile(QStringLiteral("source"), fillEveryKey);
    QXCVLProfileHolder source(manager->open(QStringLiteral("source")));
    QXCVLProfileHolder copy(manager->open(QStringLiteral("copy")));
    *copy = *source;
    EXPECT_EQ(copy->getProfileName(), QStringLiteral("copy"));
    EXPECT_EQ(everyValue(*copy), everyValue(*source));
    EXPECT_EQ(copy->getCurrConnectionSessionGUID(), QStringLiteral("curr-guid"));
    EXPECT_EQ(copy->getPinNumber(), QStringLiteral("0123"));

    // The copy is independent of its source.
    copy->setPinNumber(QString());
    EXPECT_EQ(source->getPinNumber(), QStringLiteral("0123"));

    // Switches validity by hand, so the refusal can be tried without removing the profile. The
    // flag is set back before the holders go out of scope.
    source->validProfile(false);
    EXPECT_EQ(thrownText([&] { *copy = *source; }), "Copy operation failed. Source profile is not valid");
    source->validProfile(true);
}

// The current GUID replaces the last one only if there is a current one. With none set, "old"
// survives the first sync; once the current GUID is "new", the second sync makes the last one
// "new" too.
TEST_F(ProfileStoreTest, SyncLastSessionGUID)
{
    QXCVLProfileHolder p(manager->open(QStringLiteral("A")));
    p->setLastConnectionSessionGUID(QStringLiteral("old"));
    p->syncLastSessionGUID();
    EXPECT_EQ(p->getLastConnectionSessionGUID(), QStringLiteral("old"));
    p->setCurrConnectionSessionGUID(QStringLiteral("new"));
    p->syncLastSessionGUID();
    EXPECT_EQ(p->getLastConnectionSessionGUID(), QStringLiteral("new"));
}

TEST_F(ProfileStoreTest, StoreFileIsPrivateEncipheredWithTheBuiltInKey)
{
    makeProfile(QStringLiteral("Operator One"), fillEveryKey, true);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(storeFile()).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type. 0600 means read and write
    // for the owner and nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // CORVILO_ROOT goes in front of the XDG folder: with XDG_DATA_HOME set to /data, the store
    // lies in data/corvilo below the temporary root.
    EXPECT_EQ(QFileInfo(storeFile()).path(), QDir(tmp.path()).filePath(QStringLiteral("data/corvilo")));

    const QByteArray bytes = storeBytes();
    // Searches for key names and the profile name as well as values, since a file with readable
    // names would still show what it holds.
    for (const char* clear : {"Sup3rS3cretPw", "Authentication Password", "Pin Number", "262011234567890",
                              "Operator One"})
        EXPECT_FALSE(bytes.contains(clear)) << clear;
    // QString keeps text as UTF-16, where each of these characters takes two bytes, so the byte
    // search above would miss it in that form. size() counts 16-bit units, hence the factor 2.
    for (const QString& wide : {QStringLiteral("Sup3rS3cretPw"), QStringLiteral("0123")}) {
        const QByteArray utf16(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
        EXPECT_FALSE(bytes.contains(utf16));
    }

    // Files written before the key became a setting stay readable: the default is the old key.
    QVariantMap tree;
    // The key is written out here instead of taken from kDefaultStoreKey, so that changing the
    // default makes this test fail. The link under "Default" holds the bare name of the profile.
    ASSERT_EQ(qxRegistryDecode(bytes, QByteArray("qobtemdarfipwuhz"), &tree), 0);
    EXPECT_EQ(tree.value(QStringLiteral("Connection Profiles")).toMap().value(QStringLiteral("Default")).toMap()
                  .value(QStringLiteral("_LINK_")),
              QStringLiteral("Operator One"));
}

// Takes one store through three states of the key: from the environment, the same key from a file,
// and a key file that is refused. The profile written in the first state is what the later ones
// try to open.
TEST_F(ProfileStoreTest, CipherKeyIsASetting)
{
    // From the environment.
    qputenv(QXCVLProfilesManager::kStoreKeyEnvironment, "anotherkeyoftext");
    // The variable was set after SetUp had fetched the manager and still takes effect, so the key
    // must not be fixed when the instance is made.
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1); });
    // Both checks are needed: failing with the default key and decoding with the new one together
    // show that the setting enciphered the file. A null tree asks for the result code alone.
    EXPECT_NE(qxRegistryDecode(storeBytes(), QByteArray("qobtemdarfipwuhz"), nullptr), 0);
    EXPECT_EQ(qxRegistryDecode(storeBytes(), QByteArray("anotherkeyoftext"), nullptr), 0);
    // With the variable gone, the key file is the one remaining place that can supply this key.
    // The release makes the next instance start without what the first one had loaded.
    qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
    QXCVLProfilesManager::release(manager);

    // From the owner-only file in the configuration folder.
    const QString keyFile = corvilo::paths::userConfigDir() + QStringLiteral("/repository.key");
    ASSERT_TRUE(corvilo::paths::makeDirectory(corvilo::paths::userConfigDir(), 0700));
    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The line break is not part of the key; repositoryKey must return the text without it, or the
    // store could not be opened.
    f.write("anotherkeyoftext\n");
    f.close();
    // A newly created file gets its mode from the umask, so the owner-only mode has to be set
    // explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0600), 0);
    EXPECT_EQ(QXCVLProfilesManager::repositoryKey(), QByteArray("anotherkeyoftext"));
    manager = QXCVLProfilesManager::getInstance();
    {
        QXCVLProfileHolder p(manager->open(QStringLiteral("A")));
        // The 1 was written under the key from the environment, so reading it shows that the file
        // supplied the same key.
        EXPECT_EQ(p->getMTU(), 1u);
    }
    QXCVLProfilesManager::release(manager);

    // A key file that others can read is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0644), 0);
    // A refused key file yields an empty key, not the default one. Opening then throws
    // kQXRegistryNoKey, which tells a missing key from a damaged store.
    EXPECT_TRUE(QXCVLProfilesManager::repositoryKey().isEmpty());
    manager = QXCVLProfilesManager::getInstance();
    EXPECT_EQ(thrownCode([&] { manager->open(QStringLiteral("A")); }), kQXRegistryNoKey);
}

// The first part starts a new manager on each damaged file; the second damages the file under a
// profile that is already open. In both, the bytes on disk must be the same afterwards, so that a
// damaged store is not replaced by an empty one.
TEST_F(ProfileStoreTest, DamagedStoreGivesAnErrorAndStaysAsItWas)
{
    makeProfile(QStringLiteral("A"), fillEveryKey, true);
    const QByteArray good = storeBytes();
    // Two codes are told apart. A file whose header is whole but whose content was changed or cut
    // fails authentication; one that ends inside the header, is empty or has another format is a
    // bad format. XOR with a value other than zero guarantees that the altered byte really
    // differs.
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } rows[] = {
        {"one byte altered", QByteArray(good).replace(good.size() / 2, 1, QByteArray(1, char(good[good.size() / 2] ^ 0x5a))),
         kQXRegistryAuthFailed},
        {"truncated", good.left(good.size() / 2), kQXRegistryAuthFailed},
        {"cut inside the header", good.left(20), kQXRegistryBadFormat},
        {"empty", QByteArray(), kQXRegistryBadFormat},
        {"not a store", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"), kQXRegistryBadFormat},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a new manager, so nothing loaded for the row before can answer in place of
        // the file.
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        manager = QXCVLProfilesManager::getInstance();
        QFile f(storeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.bytes);
        f.close();
        EXPECT_EQ(thrownCode([&] { manager->open(); }), row.code);
        EXPECT_EQ(thrownCode([&] { manager->isProfileExists(); }), row.code);
        // On a sound store a name not yet in use can be opened, so this call shows that a damaged
        // store is not taken for an empty one.
        EXPECT_EQ(thrownCode([&] { manager->open(QStringLiteral("B")); }), row.code);
        EXPECT_FALSE(manager->getErrorMessage().isEmpty());
        EXPECT_EQ(storeBytes(), row.bytes);
    }

    // Damaged while a profile is held: reads give nothing, writes fail and change nothing.
    QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
    manager = QXCVLProfilesManager::getInstance();
    QFile f(storeFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(good);
    f.close();
    QXCVLProfileHolder held(manager->open());
    // Proves that the profile was readable before the damage; without this, the 0 expected later
    // would say nothing.
    ASSERT_EQ(held->getMTU(), 1498u);
    // Losing three bytes at the end leaves the header whole, so the code is the one for failed
    // authentication.
    const QByteArray bad = good.left(good.size() - 3);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bad);
    f.close();
    // The getter must go by the file as it is now and not repeat the 1498 it gave before. Getters
    // hide the error behind the absent value, while the setter throws it.
    EXPECT_EQ(held->getMTU(), 0u);
    EXPECT_TRUE(held->getAuthPasswd().isNull());
    EXPECT_EQ(thrownCode([&] { held->setMTU(1400); }), kQXRegistryAuthFailed);
    EXPECT_FALSE(held->getErrorMessage().isEmpty());
    EXPECT_EQ(storeBytes(), bad);
}

// These trees are enciphered correctly, so they pass authentication and only their shape is wrong.
// Reads treat a node of the wrong kind as absent; a write that would have to pass through one
// throws kQXRegistryNotADictionary.
TEST_F(ProfileStoreTest, OddlyShapedTreeReadsAsAbsentValues)
{
    // Replaces the whole store with the given tree. The folder is made here because no profile has
    // been saved yet, and the file is closed by the destructor of f when the lambda returns,
    // before the test reads it.
    const auto writeTree = [&](const QVariantMap& tree) {
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        manager = QXCVLProfilesManager::getInstance();
        ASSERT_TRUE(corvilo::paths::makeDirectory(corvilo::paths::userDataDir(), 0700));
        QFile f(storeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(qxRegistryEncode(tree, QByteArray(QXCVLProfilesManager::kDefaultStoreKey)));
    };
    // A is a list where a dictionary belongs. In B the Device group is text, the DNS addresses are
    // a dictionary in place of a list, and the PIN is a floating-point number.
    const QVariantMap profiles{{QStringLiteral("Default"), QVariantMap{{QStringLiteral("_LINK_"), QStringLiteral("")}}},
                               {QStringLiteral("A"), QVariantList{1, 2}},
                               {QStringLiteral("B"),
                                QVariantMap{{QStringLiteral("Device"), QStringLiteral("not a dictionary")},
                                            {QStringLiteral("Profile"),
                                             QVariantMap{{QStringLiteral("DNS Addresses"), QVariantMap{}},
                                                         {QStringLiteral("Pin Number"), 12.0}}}}}};
    writeTree({{QStringLiteral("Connection Profiles"), profiles}});
    // An empty link is no default.
    EXPECT_FALSE(manager->isProfileExists());
    EXPECT_EQ(thrownText([&] { manager->open(); }), "Default profile does not exists");
    // A is listed although its node is a list: the name counts, whatever kind of value lies under
    // it.
    EXPECT_EQ(manager->findAndCopyAll(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(manager->find({{QStringLiteral("Device/Device Name"), QStringLiteral("x")}}).isNull());
    {
        QXCVLProfileHolder a(manager->open(QStringLiteral("A")));
        EXPECT_TRUE(a->getDeviceName().isNull());
        // The MTU would have to go below A, whose node is a list. Setting one value must not
        // discard that list, whereas the assignment further down replaces the node as a whole.
        EXPECT_EQ(thrownCode([&] { a->setMTU(1); }), kQXRegistryNotADictionary);
        QXCVLProfileHolder b(manager->open(QStringLiteral("B")));
        EXPECT_TRUE(b->getDeviceName().isNull());
        EXPECT_TRUE(b->getDNSAddrs().isEmpty());
        // The stored 12.0 reads as its whole digits, without a decimal part.
        EXPECT_EQ(b->getPinNumber(), QStringLiteral("12"));
        // The whole subtree can be replaced by a sound copy.
        QXCVLProfileHolder c(manager->open(QStringLiteral("C")));
        c->setMTU(1500);
        *a = *c;
        EXPECT_EQ(a->getMTU(), 1500u);
    }

    // Now the node above all profiles is text, so there is no place to read or write any of them.
    writeTree({{QStringLiteral("Connection Profiles"), QStringLiteral("text")}});
    EXPECT_TRUE(manager->findAndCopyAll().isEmpty());
    EXPECT_FALSE(manager->isProfileExists(QStringLiteral("A")));
    // The whole helper is wrapped, so it does not matter whether the open or the setter throws.
    EXPECT_EQ(thrownCode([&] { makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1); }); }),
              kQXRegistryNotADictionary);
}

// Both profiles live in one file, so a process that read the file, changed its copy and wrote it
// back without regard to the other would drop the other's values. Each child writes eight numbered
// keys, and all sixteen must be there at the end.
TEST_F(ProfileStoreTest, TwoProcessesChangeDifferentProfilesAtOnce)
{
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1500); }, true);
    makeProfile(QStringLiteral("B"), [](QXCVLProfile& p) { p.setMTU(1400); });
    // The parent gives up its manager before the children start and takes a new one after both
    // have ended, so its checks read what they left in the file.
    QXCVLProfilesManager::release(manager);

    constexpr int kCount = 8;
    QProcess a;
    QProcess b;
    // The environment is read at this moment and so includes what SetUp set, which leads the
    // children to this test's store.
    for (QProcess* p : {&a, &b})
        p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    a.start(QStringLiteral(QXPROFILE_TEST_WRITER), {QStringLiteral("A"), QString::number(kCount)});
    b.start(QStringLiteral(QXPROFILE_TEST_WRITER), {QStringLiteral("B"), QString::number(kCount)});
    // Both children were started before the first wait, so they can overlap. The limit is in
    // milliseconds, one minute for each wait.
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();

    manager = QXCVLProfilesManager::getInstance();
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
        QXCVLProfileHolder p(manager->open(name));
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(p->copyValue(QStringLiteral("Test/k%1").arg(i)).toInt(), i) << name.toStdString() << i;
        // The dial number is overwritten on each pass, so the last one stays: with eight passes
        // the counter ends at 7, giving *99#7.
        EXPECT_EQ(p->getDialNumber(), QStringLiteral("*99#%1").arg(kCount - 1));
    }
    QXCVLProfileHolder a1(manager->open(QStringLiteral("A")));
    QXCVLProfileHolder b1(manager->open(QStringLiteral("B")));
    // The MTU values and the default link were stored before the children ran and were not touched
    // by them, so they must survive every rewrite of the file.
    EXPECT_EQ(a1->getMTU(), 1500u);
    EXPECT_EQ(b1->getMTU(), 1400u);
    EXPECT_EQ(manager->copyDefaultProfileName(), QStringLiteral("A"));
}
