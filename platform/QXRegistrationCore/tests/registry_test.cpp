/*
 * Checks the registry, a tree of values addressed by slash-separated paths and kept in one file,
 * enciphered when a key callback is given and plain and read-only when not. A handle is created
 * for a path, used for reads and writes, and closed once for every reference taken. Writes go to
 * the file at once, and open handles follow what is on disk, so several handles, threads and
 * processes can share a store. The tests therefore often close and reopen, or compare the raw
 * bytes, to prove what the file holds. Errors are read from the handle, or from null when no
 * handle was given out.
 */
#include "QXRegistrationCore/QXRegistry.h"

#include "corvilo/plist.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

const QByteArray kKey = "qobtemdarfipwuhz";

// The key is captured by value, so the callback stays usable after the argument is gone.
QXRegistryKeyCallback keyOf(const QByteArray& key)
{
    return [key] { return key; };
}

// An unreadable file gives the same empty result as an empty one, so a test that depends on the
// content has to check it first.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed on return, so the next call on the registry sees
// the new bytes.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each test has its own folder. The subfolder corvilo in path is not created here; that is left to
// the registry.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + QStringLiteral("/corvilo/corvilo.rep");
    }
    // A closed store file holding a few values.
    void makeStore()
    {
        QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Home/Device/Device Name"),
                                       QStringLiteral("ttyUSB0")));
        ASSERT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_"), QStringLiteral("Home")));
        // 0 means that the last reference is gone, so a test that opens the path next starts from
        // the file and not from a shared handle.
        ASSERT_EQ(qxRegistryClose(h), 0);
    }
    QTemporaryDir dir;
    QString path;
};

}  // namespace

TEST_F(Registry, NestedPathsTypesAndDefaults)
{
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // Creating a handle does not create the file, so a reader leaves no empty store behind.
    EXPECT_EQ(qxRegistryIsExists(path), 0);  // created by the first write

    // The time is given in UTC so that the comparison after reading back does not depend on the
    // machine's time zone.
    const QDateTime when(QDate(2026, 3, 1), QTime(10, 30), Qt::UTC);
    const QVariantList dns{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Home/PPP/Password"), QStringLiteral("s3cr3t-pw")));
    // The leading slash is optional. The reads below use the other spelling for both this path and
    // the one above. The leading zero of the PIN survives only if the value stays a string.
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("Connection Profiles/Home/SIM/PIN"), QStringLiteral("0123")));
    EXPECT_TRUE(qxRegistrySetIntValue(h, QStringLiteral("/Connection Profiles/Home/Modem/Speed"), 460800));
    EXPECT_TRUE(qxRegistrySetDoubleValue(h, QStringLiteral("/Stats/Ratio"), 0.25));
    EXPECT_TRUE(qxRegistrySetBoolValue(h, QStringLiteral("/Stats/Roaming"), true));
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Stats/Blob"), QByteArray("\0\1\2", 3)));
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Stats/When"), when));
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Home/DNS"), dns));
    EXPECT_EQ(qxRegistryError(h), 0);

    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read or write the file, as it holds passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray raw = readAll(path);
    EXPECT_TRUE(raw.startsWith("QXRG"));
    // Neither a value nor a key name may be readable in the file, so the structure is enciphered
    // along with the values.
    EXPECT_FALSE(raw.contains("s3cr3t-pw"));
    EXPECT_FALSE(raw.contains("Connection Profiles"));
    // Without this close the next create would return the same open handle and prove nothing about
    // the file.
    ASSERT_EQ(qxRegistryClose(h), 0);

    // A fresh handle reads everything back from the file.
    h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("Connection Profiles/Home/PPP/Password")).toString(),
              QStringLiteral("s3cr3t-pw"));
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Home/SIM/PIN")).toString(),
              QStringLiteral("0123"));
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/Connection Profiles/Home/Modem/Speed")), 460800);
    EXPECT_DOUBLE_EQ(qxRegistryCopyDoubleValue(h, QStringLiteral("/Stats/Ratio")), 0.25);
    EXPECT_TRUE(qxRegistryCopyBoolValue(h, QStringLiteral("/Stats/Roaming")));
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/Stats/Blob")).toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/Stats/When")).toDateTime(), when);
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Home/DNS")).toList(), dns);
    // An empty key gives the whole subtree ("%@/%@/%@" with an empty key ends in "/").
    const QVariant home = qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Home/"));
    // The subtree comes as nested maps, one level for each path component.
    ASSERT_EQ(home.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(home.toMap().value(QStringLiteral("SIM")).toMap().value(QStringLiteral("PIN")).toString(),
              QStringLiteral("0123"));
    EXPECT_TRUE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles/Home")));
    // The root exists in every tree, even an empty one.
    EXPECT_TRUE(qxRegistryContainsKey(h, QStringLiteral("/")));

    // Absent keys: defaults, none, and the error.
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles/Work")));
    EXPECT_FALSE(qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Work")).isValid());
    // The reason is kept on the handle, because the invalid value alone does not say why.
    EXPECT_EQ(qxRegistryError(h), kQXRegistryKeyNotFound);
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/Nope")), 0);
    // The caller's default is returned unchanged; without one it is 0, or false for a bool.
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/Nope"), 7), 7);
    EXPECT_EQ(qxRegistryCopyDoubleValue(h, QStringLiteral("/Nope")), 0.0);
    EXPECT_FALSE(qxRegistryCopyBoolValue(h, QStringLiteral("/Nope")));
    EXPECT_TRUE(qxRegistryCopyBoolValue(h, QStringLiteral("/Nope"), true));
    // A path through a leaf value reads as absent.
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/Stats/Ratio/More")));
    // Typed reads of values of another type.
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/Connection Profiles/Home/SIM/PIN")), 123);
    // Text that is no number falls back to the default, while the PIN "0123" above converts to
    // 123.
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/Connection Profiles/Home/PPP/Password"), -1), -1);
    EXPECT_EQ(qxRegistryClose(h), 0);
}

TEST_F(Registry, WritesThatCannotBeStoredChangeNothing)
{
    makeStore();
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // Each write uses a fresh salt and nonce, so equal bytes later on prove that the file was not
    // written again, not merely that its values are the same.
    const QByteArray before = readAll(path);

    // A dictionary cannot grow under a leaf value.
    EXPECT_EQ(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_/x"), 1), 0);
    // /Connection Profiles/Default/_LINK_ holds a string; storing something below it would have to
    // destroy that string.
    EXPECT_EQ(qxRegistryError(h), kQXRegistryNotADictionary);
    // Values without a stored form.
    EXPECT_EQ(qxRegistrySetValue(h, QStringLiteral("/a"), QVariant()), 0);
    EXPECT_EQ(qxRegistryError(h), kQXRegistryInvalidArgument);
    // The check goes into lists: one element without a stored form refuses the whole value.
    EXPECT_EQ(qxRegistrySetValue(h, QStringLiteral("/a"), QVariant::fromValue(QVariantList{QVariant()})), 0);
    // The root can only be a dictionary, so a string cannot replace it.
    EXPECT_EQ(qxRegistrySetValue(h, QStringLiteral("/"), QStringLiteral("not a tree")), 0);
    EXPECT_FALSE(qxRegistryErrorStr(h).isEmpty());
    EXPECT_EQ(readAll(path), before);

    // Writing the value that is already there leaves the file alone too.
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_"), QStringLiteral("Home")));
    EXPECT_EQ(qxRegistryError(h), 0);
    // An unchanged value is recognised before anything is written, otherwise the new salt alone
    // would change the bytes.
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(qxRegistryClose(h), 0);
}

TEST_F(Registry, RemovesKeysAndSubtrees)
{
    makeStore();
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Application Info/GSM Network Info/SimNumber"), QStringLiteral("262011234567890")));

    // Removing an inner node takes everything below it along; its sibling Default stays.
    EXPECT_EQ(qxRegistryRemoveKey(h, QStringLiteral("/Connection Profiles/Home")), 1);
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles/Home/Device/Device Name")));
    EXPECT_TRUE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles/Default/_LINK_")));

    // The second removal finds nothing and returns 0, with the reason in the error.
    EXPECT_EQ(qxRegistryRemoveKey(h, QStringLiteral("/Connection Profiles/Home")), 0);
    EXPECT_EQ(qxRegistryError(h), kQXRegistryKeyNotFound);
    EXPECT_EQ(qxRegistryRemoveKey(h, QStringLiteral("Application Info/GSM Network Info")), 1);
    // The parent stays as an empty dictionary after its last child is removed.
    EXPECT_TRUE(qxRegistryContainsKey(h, QStringLiteral("/Application Info")));

    // Removing the root empties the tree.
    EXPECT_EQ(qxRegistryRemoveKey(h, QStringLiteral("/")), 1);
    EXPECT_TRUE(qxRegistryCopyValue(h, QStringLiteral("/")).toMap().isEmpty());
    EXPECT_EQ(qxRegistryClose(h), 0);

    // The removals are in the file.
    h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // Read through a new handle, so this checks the file and not the tree in memory.
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles")));
    EXPECT_EQ(qxRegistryClose(h), 0);
}

// Follows one handle through its references. The two creates and the retain make three, so two
// closes report that references remain and the third one releases the handle.
TEST_F(Registry, OneHandlePerFileWithReferenceCount)
{
    QXRegistryRef a = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    // The path is brought to one form before it is compared, so this detour finds the handle that
    // is already open.
    QXRegistryRef b = qxRegistryCreateWithAbsolutePath(dir.path() + QStringLiteral("/corvilo/../corvilo/corvilo.rep"), keyOf(kKey));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qxRegistryRetain(a), a);
    EXPECT_TRUE(qxRegistrySetIntValue(b, QStringLiteral("/n"), 1));

    // Another key for a file that is open: refused, the open handle is untouched.
    EXPECT_EQ(qxRegistryCreateWithAbsolutePath(path, keyOf("another-key-text")), nullptr);
    // A failed create has no handle to keep the error, so it is read with null.
    EXPECT_EQ(qxRegistryError(nullptr), kQXRegistryKeyMismatch);

    EXPECT_EQ(qxRegistryClose(a), kQXRegistryReferencesRemain);
    EXPECT_EQ(qxRegistryClose(a), kQXRegistryReferencesRemain);
    // The handle is fully usable until the last reference is given up.
    EXPECT_EQ(qxRegistryCopyIntValue(a, QStringLiteral("/n")), 1);
    EXPECT_EQ(qxRegistryClose(a), 0);
    // The handle is gone: calls on it are refused, not a crash.
    EXPECT_EQ(qxRegistryClose(a), kQXRegistryInvalidArgument);
    EXPECT_EQ(qxRegistryRetain(a), nullptr);
    // A setter reports failure with 0, whereas for qxRegistryClose 0 is success.
    EXPECT_EQ(qxRegistrySetIntValue(a, QStringLiteral("/n"), 2), 0);
    EXPECT_EQ(qxRegistryClose(nullptr), kQXRegistryInvalidArgument);
}

// Builds the store's location from the user's data folder, with CORVILO_ROOT put in front so that
// the real home is not touched.
TEST_F(Registry, LocationsUnderTheUserFolders)
{
    const QString root = dir.path() + QStringLiteral("/root");
    setenv("CORVILO_ROOT", QFile::encodeName(root).constData(), 1);
    setenv("HOME", "/home/tester", 1);
    // Without this variable the data folder is .local/share under HOME, which is what the expected
    // path spells out.
    unsetenv("XDG_DATA_HOME");

    const QString expected = root + QStringLiteral("/home/tester/.local/share/corvilo/corvilo.rep");
    EXPECT_EQ(qxRegistryPath(kQXUserDomain, kQXApplicationSupportFolder, QStringLiteral("corvilo"), QStringLiteral("corvilo.rep")),
              expected);
    EXPECT_EQ(qxRegistryIsExistsEx(kQXUserDomain, kQXApplicationSupportFolder, QStringLiteral("corvilo"), QStringLiteral("corvilo.rep")), 0);
    // A name that would lead out of its folder is an error, -1, and not just a file that is
    // absent, 0.
    EXPECT_EQ(qxRegistryIsExistsEx(kQXUserDomain, kQXApplicationSupportFolder, QStringLiteral("../x"), QStringLiteral("corvilo.rep")), -1);
    EXPECT_EQ(qxRegistryIsExistsEx(kQXUserDomain, kQXApplicationSupportFolder, QStringLiteral("corvilo"), QStringLiteral("a/b")), -1);

    QXRegistryRef h = qxRegistryCreate(kQXUserDomain, kQXApplicationSupportFolder, QStringLiteral("corvilo"),
                                       QStringLiteral("corvilo.rep"), keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // The first write creates the missing folders as well as the file.
    ASSERT_TRUE(qxRegistrySetValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_"), QStringLiteral("Home")));
    EXPECT_EQ(qxRegistryIsExistsEx(kQXUserDomain, kQXApplicationSupportFolder, QStringLiteral("corvilo"), QStringLiteral("corvilo.rep")), 1);
    EXPECT_EQ(qxRegistryIsExists(expected), 1);
    // This is a path inside the registry and not a file path, so no such file is found.
    EXPECT_EQ(qxRegistryIsExists(QStringLiteral("/Connection Profiles/Default/_LINK_")), 0);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(root + QStringLiteral("/home/tester/.local/share/corvilo")).constData(), &st), 0);
    // The folder is closed to other users too, so they cannot even list it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(qxRegistryClose(h), 0);
}

TEST_F(Registry, DamagedFilesAreRefusedWithAnError)
{
    makeStore();
    const QByteArray good = readAll(path);
    // The header case below cuts at 36 bytes and the AES-GCM tag takes 16, so a longer file has
    // some ciphertext between them.
    ASSERT_GT(good.size(), 52);
    // Works on a copy and changes a single bit, the smallest damage there can be.
    auto flipped = [&](qsizetype at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    // The bytes to put in the file, the key to open it with and the error to expect. An empty key
    // stands for opening without a callback.
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray key;
        int error;
    };
    // A wrong mark, version or minimum length is seen without the key and gives a format error.
    // Salt and nonce are not checked by themselves, but they go into the deciphering, so a change
    // in them fails the authentication just like a changed ciphertext, a changed tag or another
    // key. A plain list is not accepted when a key is given, and an enciphered file without a key
    // has its own error.
    const Case cases[] = {
        {"empty file", QByteArray(), kKey, kQXRegistryBadFormat},
        {"header only", good.left(36), kKey, kQXRegistryBadFormat},
        {"cut before the tag", good.left(good.size() - 1), kKey, kQXRegistryAuthFailed},
        {"cut in the middle", good.left(good.size() / 2), kKey, kQXRegistryAuthFailed},
        {"version changed", flipped(4), kKey, kQXRegistryBadFormat},
        {"salt changed", flipped(10), kKey, kQXRegistryAuthFailed},
        {"nonce changed", flipped(30), kKey, kQXRegistryAuthFailed},
        {"ciphertext changed", flipped(40), kKey, kQXRegistryAuthFailed},
        {"tag changed", flipped(good.size() - 1), kKey, kQXRegistryAuthFailed},
        {"another key", good, "zuhwpifradmetboq", kQXRegistryAuthFailed},
        {"no key for an enciphered file", good, QByteArray(), kQXRegistryNoKey},
        {"plain list where a cipher is expected", corvilo::plist::toXml(QVariantMap{{"a", 1}}), kKey, kQXRegistryBadFormat},
        {"garbage without a key", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a"), QByteArray(), kQXRegistryBadFormat},
        {"a plain list that is not a dictionary", corvilo::plist::toXml(QVariantList{1, 2}), QByteArray(), kQXRegistryBadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.bytes);
        // An empty callback asks for a plain file, which is not the same as a callback that
        // returns an empty key.
        const QXRegistryKeyCallback cb = c.key.isEmpty() ? QXRegistryKeyCallback() : keyOf(c.key);
        EXPECT_EQ(qxRegistryCreateWithAbsolutePath(path, cb), nullptr);
        EXPECT_EQ(qxRegistryError(nullptr), c.error);
        EXPECT_FALSE(qxRegistryErrorStr(nullptr).isEmpty());
        // The message may end up in a log or a dialog, so it must not contain the key.
        EXPECT_FALSE(qxRegistryErrorStr(nullptr).contains(QString::fromLatin1(kKey)));
        EXPECT_EQ(readAll(path), c.bytes);  // nothing rewritten
    }
}

// The handle has a good tree from before the damage, yet neither a write nor a read may go on from
// it: writing would destroy what is left of the file, and reading would hide the damage.
TEST_F(Registry, FileDamagedWhileOpenIsNotOverwritten)
{
    makeStore();
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    QByteArray bad = readAll(path);
    // The tag at the end is cut, so the file no longer authenticates.
    bad.chop(5);
    writeAll(path, bad);

    EXPECT_EQ(qxRegistrySetValue(h, QStringLiteral("/x"), 1), 0);
    EXPECT_EQ(qxRegistryError(h), kQXRegistryAuthFailed);
    // Reads look at the file again too, and do not fall back to the values they had.
    EXPECT_FALSE(qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_")).isValid());
    EXPECT_EQ(qxRegistryError(h), kQXRegistryAuthFailed);
    EXPECT_EQ(readAll(path), bad);

    // The caller's remedy: delete the file and start over.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(qxRegistrySetValue(h, QStringLiteral("/x"), 1));
    // The old tree is dropped together with the file, so the deleted profiles do not come back
    // with the next write.
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/Connection Profiles")));
    EXPECT_EQ(qxRegistryClose(h), 0);
}

TEST_F(Registry, ShippedPlainRepositoryIsReadOnly)
{
    const QString app = dir.path() + QStringLiteral("/app_repository.plist");
    QVariantMap corvilo{{QStringLiteral("ApplicationType"), 3},
                        {QStringLiteral("IsSingleKonfigurationEdition"), true},
                        {QStringLiteral("Resources"), QVariantMap{{QStringLiteral("ConfiguratorAppName"), QStringLiteral("CVL Configurator")}}}};
    // The variable corvilo does not hide the namespace here, because a name before :: is looked up
    // only among namespaces and types.
    ASSERT_TRUE(corvilo::plist::writeFile(app, QVariantMap{{QStringLiteral("corvilo"), corvilo}}));
    const QByteArray before = readAll(app);

    // With an empty callback the file is read as a plain property list, and the handle refuses
    // changes.
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(app, QXRegistryKeyCallback());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/corvilo/ApplicationType")), 3);
    EXPECT_TRUE(qxRegistryCopyBoolValue(h, QStringLiteral("/corvilo/IsSingleKonfigurationEdition")));
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/corvilo/Resources/ConfiguratorAppName")).toString(),
              QStringLiteral("CVL Configurator"));
    EXPECT_EQ(qxRegistrySetIntValue(h, QStringLiteral("/corvilo/ApplicationType"), 4), 0);
    EXPECT_EQ(qxRegistryError(h), kQXRegistryReadOnly);
    // Removing counts as a change, so it is refused like the write above.
    EXPECT_EQ(qxRegistryRemoveKey(h, QStringLiteral("/corvilo")), 0);
    EXPECT_EQ(readAll(app), before);
    EXPECT_EQ(qxRegistryClose(h), 0);

    // A missing shipped repository reads as empty; a key callback that gives no key fails.
    QXRegistryRef none = qxRegistryCreateWithAbsolutePath(dir.path() + QStringLiteral("/missing.plist"), QXRegistryKeyCallback());
    // Unlike a damaged file, a missing one is no failure: the handle is valid and the tree is
    // empty.
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(qxRegistryContainsKey(none, QStringLiteral("/corvilo")));
    EXPECT_EQ(qxRegistryClose(none), 0);
    // A callback was given, so a cipher is wanted; without a key this fails and does not turn into
    // plain, read-only access.
    EXPECT_EQ(qxRegistryCreateWithAbsolutePath(path, keyOf(QByteArray())), nullptr);
    EXPECT_EQ(qxRegistryError(nullptr), kQXRegistryNoKey);
    // A relative path would depend on the current folder, so only absolute ones are taken.
    EXPECT_EQ(qxRegistryCreateWithAbsolutePath(QStringLiteral("relative.rep"), keyOf(kKey)), nullptr);
    EXPECT_EQ(qxRegistryError(nullptr), kQXRegistryInvalidArgument);
}

// A separate writer program changes the file while this handle stays open, which shows that the
// handle does not live on its first reading of the file.
TEST_F(Registry, OpenHandleSeesAnotherProcessWrites)
{
    makeStore();
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // Makes the handle read the file before the other process writes, so a later hit can only come
    // from a new reading.
    EXPECT_FALSE(qxRegistryContainsKey(h, QStringLiteral("/other/k0")));

    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QXREGISTRY_TEST_KEY"), QString::fromLatin1(kKey));
    writer.setProcessEnvironment(env);
    // The arguments are the file, the top-level key to write under and the number of values, which
    // are named k0, k1 and so on.
    writer.start(QStringLiteral(QXREGISTRY_TEST_WRITER), {path, QStringLiteral("other"), QStringLiteral("1")});
    ASSERT_TRUE(writer.waitForFinished(30000));
    // The writer's own error text is added to the failure message.
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();

    EXPECT_TRUE(qxRegistryContainsKey(h, QStringLiteral("/other/k0")));
    // A write through the open handle keeps the other process's value.
    EXPECT_TRUE(qxRegistrySetIntValue(h, QStringLiteral("/mine"), 5));
    EXPECT_EQ(qxRegistryClose(h), 0);
    h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // The write of /mine must have been applied to the current file and not to the older tree, or
    // k0 would be lost here.
    EXPECT_TRUE(qxRegistryContainsKey(h, QStringLiteral("/other/k0")));
    EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/mine")), 5);
    EXPECT_EQ(qxRegistryClose(h), 0);
}

// Two processes write to one file at the same time. Each write has to read, change and replace the
// file as one step; if both read the same state, the later one would wipe out the other's key.
TEST_F(Registry, ConcurrentWritersInTwoProcessesKeepEveryKey)
{
    makeStore();
    constexpr int kCount = 40;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QXREGISTRY_TEST_KEY"), QString::fromLatin1(kKey));
    QProcess a, b;
    for (QProcess* p : {&a, &b})
        p->setProcessEnvironment(env);
    // Both are started before either is waited for, so their writes can overlap.
    a.start(QStringLiteral(QXREGISTRY_TEST_WRITER), {path, QStringLiteral("a"), QString::number(kCount)});
    b.start(QStringLiteral(QXREGISTRY_TEST_WRITER), {path, QStringLiteral("b"), QString::number(kCount)});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();

    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // One lost update would leave fewer than 40 keys on one side.
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/a")).toMap().size(), kCount);
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/b")).toMap().size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        // The default of -1 is never a stored value, so a missing k0 is not mistaken for its 0.
        EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/a/k%1").arg(i), -1), i);
        EXPECT_EQ(qxRegistryCopyIntValue(h, QStringLiteral("/b/k%1").arg(i), -1), i);
    }
    // The values from before the writers must survive all 80 writes.
    EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/Connection Profiles/Default/_LINK_")).toString(), QStringLiteral("Home"));
    EXPECT_EQ(qxRegistryClose(h), 0);
}

// Opens, writes, reads and closes in four threads without any lock in the test. Depending on
// timing, an open finds a handle that another thread still holds or makes a new one, so both ways
// run against each other.
TEST_F(Registry, ThreadsOpeningAndWritingTogether)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 10;
    std::vector<std::thread> threads;
    // One slot for each thread, so the counters need no lock; they are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the thread is already running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
                if (!h || !qxRegistrySetIntValue(h, QStringLiteral("/t%1/k%2").arg(t).arg(i), i) ||
                    qxRegistryCopyIntValue(h, QStringLiteral("/t%1/k%2").arg(t).arg(i), -1) != i)
                    ++failures[static_cast<size_t>(t)];
                const int rc = h ? qxRegistryClose(h) : -1;
                // Another thread may still hold the shared handle, so remaining references are a
                // normal result here.
                if (rc != 0 && rc != kQXRegistryReferencesRemain)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, keyOf(kKey));
    ASSERT_NE(h, nullptr);
    // Four threads with ten writes each: every subtree must hold its ten keys in the file.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(qxRegistryCopyValue(h, QStringLiteral("/t%1").arg(t)).toMap().size(), kWrites);
    EXPECT_EQ(qxRegistryClose(h), 0);
}

// Works on the bytes alone, without a handle or a file.
TEST(RegistryCodec, EncodeDecodeRoundTrip)
{
    const QVariantMap tree{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QStringLiteral("c")}}}};
    const QByteArray one = qxRegistryEncode(tree, kKey);
    const QByteArray two = qxRegistryEncode(tree, kKey);
    EXPECT_NE(one, two);  // fresh salt and nonce per write
    QVariantMap back;
    EXPECT_EQ(qxRegistryDecode(one, kKey, &back), 0);
    EXPECT_EQ(back, tree);
    // Without a key nothing is produced, so a caller cannot store an unprotected tree by mistake.
    EXPECT_TRUE(qxRegistryEncode(tree, QByteArray()).isEmpty());
}

// A round trip would also pass if encoder and decoder shared the same mistake; a file made
// elsewhere ties the decoder to the layout itself.
TEST(RegistryCodec, ReadsAFileMadeByAnIndependentEncoder)
{
    // The fuzz seed "enciphered" was made with Python's cryptography package (HKDF-SHA256,
    // AES-GCM) from the documented layout; its first byte is the fuzzer's mode byte.
    QByteArray file = readAll(QStringLiteral(CORVILO_SOURCE_DIR "/platform/QXRegistrationCore/fuzz/corpus/enciphered"));
    // A missing seed file would read as empty, so it is caught here and not as a decoding error
    // further down.
    ASSERT_FALSE(file.isEmpty());
    file.remove(0, 1);
    QVariantMap tree;
    ASSERT_EQ(qxRegistryDecode(file, "fuzzkeyfuzzkey16", &tree), 0);
    const QVariantMap home = tree.value(QStringLiteral("Connection Profiles")).toMap().value(QStringLiteral("Home")).toMap();
    EXPECT_EQ(home.value(QStringLiteral("Speed")).toLongLong(), 460800);
    EXPECT_EQ(home.value(QStringLiteral("Device")).toMap().value(QStringLiteral("Device Name")).toString(), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(home.value(QStringLiteral("Blob")).toByteArray(), QByteArray("\0\1", 2));
    // The same bytes with another key must fail the authentication and not give a wrong tree.
    EXPECT_EQ(qxRegistryDecode(file, kKey, &tree), kQXRegistryAuthFailed);
}
