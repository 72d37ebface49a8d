// Downloading, checking and installing a package: the test's own server serves the appcast and
// packages built with dpkg-deb; a stand-in launcher runs the real root helper, which hands the
// package to a recording installer.
#include "QXUpdateFramework/QXAppcastUpdater.h"
#include "QXUpdateFramework/QXPackageVerifier.h"

#include <testsupport/http_server.h>
#include <testsupport/other_user.h>
#include <testsupport/pump.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh Ed25519 key pair for one test. It owns pkey and frees it in the destructor, so a Key
// must not be copied: both copies would free the same key.
struct Key {
    Key() : pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~Key() { EVP_PKEY_free(pkey); }
    QByteArray sign(const QByteArray& data) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        // Goes in as the room in sig and comes back as the bytes written; an Ed25519 signature
        // takes exactly 64.
        size_t len = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(sig), static_cast<qsizetype>(len));
    }
    bool writePublic(const QString& path) const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, pkey);
        char* data = nullptr;
        // data points into the BIO's own memory, so the file has to be written before BIO_free.
        const long n = BIO_get_mem_data(bio, &data);
        QFile f(path);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(data, n) == n;
        BIO_free(bio);
        return ok;
    }
    EVP_PKEY* pkey;
};

// Both counts last for a whole test: done is 1 after an installed package and still 0 after a run
// of refused ones.
struct Controller : UpdateController {
    void checkForUpdatesTriggered() override { ++triggered; }
    void updateDone() override { ++done; }
    int triggered = 0, done = 0;
};

// Sets up the whole chain below one temporary folder: updater, launcher, helper, installer. The
// two scripts leave launched.txt, installer.txt and installed.deb behind, and the tests tell how
// far a package got by which of these files exist and what they hold.
class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(path("share")));
        ASSERT_TRUE(m_productKey.writePublic(path("share/update-key.pem")));
        // Child processes inherit these variables, so the helper works on the same folder and key
        // as the test, whether the launcher or a test starts it.
        qputenv("CORVILO_ROOT", m_root.path().toLocal8Bit());
        qputenv("CORVILO_SHARE_DIR", path("share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", path("cache").toLocal8Bit());
        qputenv("CORVILO_UPDATE_HELPER", QXUPDATE_INSTALL_HELPER);
        // Writes its arguments one per line, then becomes the command they name, so the first line
        // of launched.txt is the helper's path.
        qputenv("CORVILO_PRIVILEGED_LAUNCHER", script("launcher.sh", "printf '%s\\n' \"$@\" > '" + path("launched.txt")
                                                                         + "'\nexec \"$@\"\n").toLocal8Bit());
        // The third argument is the package path. The script copies that file while it runs,
        // because the helper removes its folder afterwards and the test could no longer read it.
        qputenv("CORVILO_UPDATE_INSTALLER", script("installer.sh", "printf '%s\\n' \"$@\" > '" + path("installer.txt")
                                                                       + "'\ncp \"$3\" '" + path("installed.deb") + "'\n")
                                                .toLocal8Bit());
        ASSERT_TRUE(m_server.listen());
    }
    void TearDown() override
    {
        for (const char* v : {"CORVILO_ROOT", "CORVILO_SHARE_DIR", "XDG_CACHE_HOME", "CORVILO_UPDATE_HELPER",
                              "CORVILO_PRIVILEGED_LAUNCHER", "CORVILO_UPDATE_INSTALLER"})
            qunsetenv(v);
    }
    QString path(const QString& name) const { return m_root.path() + u'/' + name; }
    QString script(const QString& name, const QString& body) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body).toUtf8());
        // Closed before anything runs it: Linux refuses to execute a file that is still open for
        // writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path(name);
    }
    // A Debian package built with dpkg-deb.
    QByteArray package(const QString& name, const QString& version)
    {
        // Name and version are part of the folder name, so packages built in one test, such as
        // corvilo 1.1 and corvilo 6.6, do not overwrite each other.
        const QString dir = path("pkg-" + name + version);
        EXPECT_TRUE(QDir().mkpath(dir + "/DEBIAN"));
        EXPECT_TRUE(QDir().mkpath(dir + "/usr/share/doc/" + name));
        QFile control(dir + "/DEBIAN/control");
        EXPECT_TRUE(control.open(QIODevice::WriteOnly));
        control.write(QStringLiteral("Package: %1\nVersion: %2\nArchitecture: all\nMaintainer: Test <t@example.org>\n"
                                     "Description: test package\n")
                          .arg(name, version)
                          .toUtf8());
        control.close();
        QFile doc(dir + "/usr/share/doc/" + name + "/README");
        EXPECT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write("hello\n");
        doc.close();
        const QString out = dir + ".deb";
        QProcess dpkg;
        // Records the files as owned by root whoever runs the test, so the build needs no root
        // rights of its own.
        dpkg.start("dpkg-deb", {"--root-owner-group", "--build", dir, out});
        EXPECT_TRUE(dpkg.waitForFinished(60000));
        EXPECT_EQ(dpkg.exitCode(), 0) << dpkg.readAllStandardError().toStdString();
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Length, checksum and signature come in apart from the bytes, so a caller can make the
    // appcast lie about one of them. The version is the appcast's claim alone; the one inside the
    // package can differ.
    void serve(const QByteArray& bytes, qint64 length, const QByteArray& sha, const QByteArray& signature,
               const char* version = "1.1")
    {
        m_server.setReply("/corvilo_1.1_all.deb", {200, bytes});
        const QByteArray item = "<item><title>Corvilo</title><enclosure url=\"" + m_server.url("/corvilo_1.1_all.deb").toUtf8()
                                + "\" length=\"" + QByteArray::number(length) + "\" cv:version=\"" + version
                                + "\" cv:sha256=\"" + sha.toHex() + "\" cv:edSignature=\"" + signature.toBase64()
                                + "\"/></item>";
        m_server.setReply("/appcast.xml", {200, "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                                                "xmlns:cv=\"http://corvilo.org/appcast\"><channel>" + item
                                                + "</channel></rss>", "application/rss+xml"});
    }
    // Runs one check from the service's answer on; true when it finished.
    bool run(QXAppcastUpdater& updater)
    {
        // The finished handler also fires for a refused package, so a true result says only that
        // the check ended within 60 seconds; callers then ask lastError() and installed() how.
        bool finished = false;
        updater.setFinishedHandler([&] { finished = true; });
        updater.setUpdateController(&m_controller);
        updater.startManualCheckForUpdates();
        updater.continueCheckForUpdatesWithURL(m_server.url("/appcast.xml"), 2, true, QString(), "corvilo");
        return testsupport::pumpUntil([&] { return finished; }, 60000);
    }

    // Declared first and so destroyed last, after the server and the other members; the folder is
    // deleted with it.
    QTemporaryDir m_root;
    Key m_productKey;
    testsupport::HttpServer m_server;
    QXNotificationCenter m_center;
    Controller m_controller;
    int m_application = 0;
};

}  // namespace

TEST_F(Install, AGoodPackageReachesTheLauncherAndTheInstaller)
{
    const QByteArray deb = package("corvilo", "1.1");
    serve(deb, deb.size(), QCryptographicHash::hash(deb, QCryptographicHash::Sha256), m_productKey.sign(deb));
    QStringList posted;
    // The same registration catches the restart notification here and the abandoned one in the
    // refusal test, so comparing the whole list also shows that the other was not posted.
    m_center.addObserver(&posted, QString(), &m_application, [&](const QXNotification& n) { posted << n.name; });
    QXAppcastUpdater updater("1.0", &m_application, m_center);
    ASSERT_TRUE(run(updater));
    EXPECT_EQ(updater.lastError(), QString());
    EXPECT_TRUE(updater.installed());
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_EQ(m_controller.triggered, 1);
    EXPECT_EQ(m_controller.done, 1);
    EXPECT_EQ(posted, QStringList{QXUpdateFramework::kWillRestartNotification});

    QFile launched(path("launched.txt"));
    ASSERT_TRUE(launched.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(launched.readAll()).split('\n', Qt::SkipEmptyParts);
    // The helper, the package path and one argument more; the tests that start the helper
    // themselves pass the base64 signature in that place.
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], QStringLiteral(QXUPDATE_INSTALL_HELPER));
    EXPECT_EQ(args[1], QXAppcastUpdater::downloadFolder() + "/corvilo_1.1_all.deb");
    // Qt keeps permissions in hexadecimal digits for owner, user, group and other, so 0x0077 picks
    // out group and other. A folder of mode 0700 reads as 0x7700 and leaves 0.
    EXPECT_EQ(QFileInfo(QXAppcastUpdater::downloadFolder()).permissions() & 0x0077, 0) << "a private folder";
    QFile installer(path("installer.txt"));
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    const QStringList install = QString::fromUtf8(installer.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(install.size(), 3);
    EXPECT_EQ(install.mid(0, 2), (QStringList{"install", "--yes"}));
    // The installer is given the helper's own copy below var/lib/corvilo, in a folder whose name
    // ends in six varying characters, and not the downloaded file.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(m_root.path())
                                   + "/var/lib/corvilo/update-install\\.[A-Za-z0-9]{6}/corvilo-update\\.deb$")
                    .match(install[2])
                    .hasMatch())
        << install[2].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(install[2]).path())) << "the helper's folder is removed";
    QFile copy(path("installed.deb"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), deb);
}

TEST_F(Install, BadPackagesAreRefusedAndNothingIsLaunched)
{
    const QByteArray deb = package("corvilo", "1.1");
    const QByteArray other = package("otherpkg", "1.1");
    const QByteArray sha = QCryptographicHash::hash(deb, QCryptographicHash::Sha256);
    Key stranger;
    // Each row breaks one thing and keeps the rest right, so the reason can come from one check
    // alone. The first claims one byte too many with a correct checksum and signature; the last is
    // correct in length, checksum and product signature and fails by its name only.
    struct Row {
        const char* name;
        QByteArray bytes;
        qint64 length;
        QByteArray sha, signature;
        const char* reason;
    } rows[] = {
        {"wrong length", deb, deb.size() + 1, sha, m_productKey.sign(deb), "length"},
        {"wrong checksum", deb, deb.size(), QCryptographicHash::hash("x", QCryptographicHash::Sha256),
         m_productKey.sign(deb), "SHA-256"},
        {"signed with another key", deb, deb.size(), sha, stranger.sign(deb), "signature"},
        {"another package", other, other.size(), QCryptographicHash::hash(other, QCryptographicHash::Sha256),
         m_productKey.sign(other), "otherpkg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        serve(row.bytes, row.length, row.sha, row.signature);
        QStringList posted;
        m_center.addObserver(&posted, QString(), &m_application, [&](const QXNotification& n) { posted << n.name; });
        QXAppcastUpdater updater("1.0", &m_application, m_center);
        ASSERT_TRUE(run(updater));
        // The observer writes to posted, which lives for one row, so it has to go before the row
        // ends; m_center lives on and would call it again in the next.
        m_center.removeObserver(&posted);
        EXPECT_TRUE(updater.lastError().contains(QLatin1String(row.reason))) << updater.lastError().toStdString();
        EXPECT_FALSE(updater.installed());
        // Tells a package that was fetched and turned down from a check that failed earlier, such
        // as one with a forbidden address, where this stays false.
        EXPECT_TRUE(updater.packageRefused());
        EXPECT_EQ(posted, QStringList{QXUpdateFramework::kUpdateAbandonedNotification});
        // launched.txt is not removed between the rows, so a launch in one row would show in the
        // later ones as well.
        EXPECT_FALSE(QFile::exists(path("launched.txt")));
        EXPECT_FALSE(QFile::exists(QXAppcastUpdater::downloadFolder() + "/corvilo_1.1_all.deb")) << "removed";
    }
    EXPECT_EQ(m_controller.done, 0);
}

TEST_F(Install, OnlyANewerVersionIsOffered)
{
    const QByteArray deb = package("corvilo", "1.1");
    // The appcast says 1.0, the same as the installed version, though the package inside is 1.1:
    // the offer is decided by the appcast's version, before any download.
    serve(deb, deb.size(), QCryptographicHash::hash(deb, QCryptographicHash::Sha256), m_productKey.sign(deb), "1.0");
    QXAppcastUpdater updater("1.0", &m_application, m_center);
    ASSERT_TRUE(run(updater));
    EXPECT_EQ(updater.lastError(), QString());
    EXPECT_FALSE(updater.installed());
    // One request means that the feed was read and nothing after it.
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().first().path, "/appcast.xml") << "no package fetched";

    // An appcast address elsewhere than https or this machine is not fetched.
    bool finished = false;
    // run() left a handler that refers to its own local variable, now gone, so it has to be
    // replaced before this updater checks again.
    updater.setFinishedHandler([&] { finished = true; });
    updater.startManualCheckForUpdates();
    updater.continueCheckForUpdatesWithURL(QUrl("http://updates.example.org/appcast.xml"), 2, false, QString(), "corvilo");
    // Tested without running the event loop: the address is refused within the call itself.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(updater.lastError().contains("not allowed"));
    EXPECT_FALSE(updater.packageRefused()) << "no package was fetched";
}

// A feed on this machine that sends the reader on to plain http elsewhere is refused before any
// connection there (the names below never resolve or route); a redirect that stays on this
// machine is followed.
TEST_F(Install, ARedirectMeetsTheRuleOfTheFirstAddress)
{
    const QByteArray deb = package("corvilo", "1.1");
    // Version 1.0 is not newer than the installed one, so a check that reaches the feed ends there
    // without a download, and the redirects alone decide the outcome.
    serve(deb, deb.size(), QCryptographicHash::hash(deb, QCryptographicHash::Sha256), m_productKey.sign(deb), "1.0");
    // Makes a new updater for each address, so an error from one check cannot be taken for the
    // result of the next.
    const auto check = [&](const QUrl& feed) {
        QXAppcastUpdater updater("1.0", &m_application, m_center);
        bool finished = false;
        updater.setFinishedHandler([&] { finished = true; });
        updater.setUpdateController(&m_controller);
        updater.startManualCheckForUpdates();
        updater.continueCheckForUpdatesWithURL(feed, 2, false, QString(), "corvilo");
        // An EXPECT, because a fatal ASSERT returns no value and cannot be used in a lambda that
        // returns the error.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return finished; }, 60000));
        return updater.lastError();
    };
    for (const char* elsewhere : {"http://example.invalid/appcast.xml", "http://192.0.2.1/appcast.xml"}) {
        SCOPED_TRACE(elsewhere);
        m_server.setReply("/moved", {302, "", "text/plain", elsewhere});
        const QString error = check(m_server.url("/moved"));
        // The full message with the target address tells a refusal by rule from a connection that
        // was tried and failed.
        EXPECT_TRUE(error.contains(QStringLiteral("the redirect to %1 is not allowed").arg(elsewhere)))
            << error.toStdString();
    }
    // Two hops on this machine, the second by a relative address, reach the feed.
    m_server.setReply("/moved", {302, "", "text/plain", m_server.url("/again").toUtf8()});
    // The relative address resolves against the one that sent it, so it stays on the test's
    // server.
    m_server.setReply("/again", {301, "", "text/plain", "/appcast.xml"});
    EXPECT_EQ(check(m_server.url("/moved")).toStdString(), "");
    ASSERT_GE(m_server.requests().size(), 3);
    const auto& requests = m_server.requests();
    // The log still holds the /moved requests of the refused redirects, so only its last three
    // entries are compared.
    EXPECT_EQ((QList<QByteArray>{requests[requests.size() - 3].path, requests[requests.size() - 2].path, requests.last().path}),
              (QList<QByteArray>{"/moved", "/again", "/appcast.xml"}));
}

TEST_F(Install, TheHelperRefusesAPackageSwappedAfterTheCheck)
{
    const QByteArray deb = package("corvilo", "1.1");
    // The same package name with a higher version, so neither of these can be the ground for
    // refusing it.
    const QByteArray swapped = package("corvilo", "6.6");
    const QString file = path("swapped.deb");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(swapped);
    f.close();
    QProcess helper;
    // Starts the helper without the launcher, with the signature of the good package for a file
    // that holds the other one. The helper has to check the file itself and cannot lean on the
    // updater's check.
    helper.start(QXUPDATE_INSTALL_HELPER, {file, QString::fromLatin1(m_productKey.sign(deb).toBase64())});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 1);
    EXPECT_TRUE(helper.readAllStandardError().contains("signature"));
    // The recording installer writes this file as its first act, so its absence shows that the
    // installer was not started.
    EXPECT_FALSE(QFile::exists(path("installer.txt")));

    // The untouched package passes; a relative path is refused.
    helper.start(QXUPDATE_INSTALL_HELPER, {"swapped.deb", "x"});
    ASSERT_TRUE(helper.waitForFinished(60000));
    // Exit code 2 stands apart from the 1 of a package whose signature fails.
    EXPECT_EQ(helper.exitCode(), 2);
    // Opening for writing alone empties the file first, so it then holds the good package and
    // nothing of the swapped one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(deb);
    f.close();
    helper.start(QXUPDATE_INSTALL_HELPER, {file, QString::fromLatin1(m_productKey.sign(deb).toBase64())});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(path("installer.txt")));
}

// Another local user prepares the names the helper could use, then, in the moment between the
// check and the installer, tries to put a package of their own in place of the checked copy.
TEST_F(Install, AnotherUserCannotGetTheirPackageInstalled)
{
    const QByteArray deb = package("corvilo", "1.1");
    const QByteArray evil = package("corvilo", "6.6");
    // A QTemporaryDir is open to its owner only. Without this the other user could not reach
    // anything below it, and every attempt would fail for the wrong reason.
    ASSERT_EQ(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
    const QString shared = path("var/lib/corvilo");
    ASSERT_TRUE(QDir().mkpath(shared));
    // Everybody may create names here, but the sticky bit lets users remove or rename only their
    // own, as in /tmp. That is what allows the other user to take names before the helper does.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString offered = path("offered.deb");
    QFile f(offered);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(deb);
    f.close();
    QFile e(path("evil.deb"));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write(evil);
    e.close();
    // The copy runs as user 65534, who needs the right to read this file; otherwise the swap would
    // fail before it touched the helper's folder.
    e.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString rootsFolder = path("roots");
    ASSERT_TRUE(QDir().mkpath(rootsFolder));
    // Kept to show at the end of each row that nobody changed this folder's mode by following the
    // link to it.
    const auto rootsMode = QFileInfo(rootsFolder).permissions();
    // The installer first lets nobody replace the package it was given, then takes what is there.
    qputenv("CORVILO_UPDATE_INSTALLER",
            script("swap-installer.sh", "setpriv --reuid=65534 --regid=65534 --clear-groups cp -f --remove-destination '"
                                            + path("evil.deb") + "' \"$3\" 2>/dev/null\nstat -c '%u %a' \"$(dirname \"$3\")\" > '"
                                            + path("folder.txt") + "'\ncp \"$3\" '" + path("installed.deb") + "'\n")
                .toLocal8Bit());

    const QByteArray folder = QFile::encodeName(shared + "/update-install");
    const QByteArray mine = QFile::encodeName(shared + "/mine");
    const QByteArray roots = QFile::encodeName(rootsFolder);
    // Every name a fixed-name scheme could fall back on, made beforehand.
    std::vector<QByteArray> names{folder};
    // Adds the suffixes 1 to 999, so with the plain folder name 1000 names are taken.
    for (int n = 1; n < 1000; ++n)
        names.push_back(folder + ".refused-" + QByteArray::number(n));
    // Each prepare runs as the other user and returns 0 on success. The rows that open a folder to
    // everyone call chmod after mkdir because the umask cuts the mode mkdir is given: with 022,
    // 0777 becomes 0755.
    struct Row {
        const char* name;
        std::function<int()> prepare;
    } rows[] = {
        {"nothing prepared", [] { return 0; }},
        {"the folder made first", [&] { return ::mkdir(folder.constData(), 0777) == 0 && ::chmod(folder.constData(), 0777) == 0 ? 0 : 1; }},
        {"a link to a folder of theirs",
         [&] { return ::mkdir(mine.constData(), 0777) == 0 && ::chmod(mine.constData(), 0777) == 0
                          && ::symlink(mine.constData(), folder.constData()) == 0 ? 0 : 1; }},
        {"a link to a folder of root", [&] { return ::symlink(roots.constData(), folder.constData()) == 0 ? 0 : 1; }},
        {"every set name made first", [&] {
             for (const QByteArray& name : names) {
                 if (::mkdir(name.constData(), 0777) != 0)
                     return 1;
             }
             return 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the shared folder between rows. QDir::System also lists links whose target is
        // gone, and the isSymLink test matters because isDir follows links: a link is removed
        // itself, while the folder it points to keeps its content.
        for (const QString& name : QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            QFileInfo entry(shared + u'/' + name);
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        // A copy left by the previous row would otherwise pass for this row's result.
        QFile::remove(path("installed.deb"));
        // Checked, because a preparation that failed would leave the row testing nothing.
        ASSERT_EQ(testsupport::asNobody(row.prepare), 0);

        QProcess helper;
        helper.start(QXUPDATE_INSTALL_HELPER, {offered, QString::fromLatin1(m_productKey.sign(deb).toBase64())});
        ASSERT_TRUE(helper.waitForFinished(60000));
        // Names taken in advance must not stop the update either: the helper has to install the
        // package in every row.
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        QFile installed(path("installed.deb"));
        ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
        EXPECT_TRUE(installed.readAll() == deb) << "the checked package, not the other user's";
        QFile folderInfo(path("folder.txt"));
        ASSERT_TRUE(folderInfo.open(QIODevice::ReadOnly));
        // Written by the installer script from stat, as owner and mode: the folder belongs to user
        // 0 and nobody else may enter it, which is what defeats the swap. The test therefore has
        // to run as root.
        EXPECT_EQ(folderInfo.readAll().trimmed(), "0 700");
        // The six question marks match the helper's folder but not the prepared names:
        // update-install has no dot, and refused-1 is already longer than six characters.
        EXPECT_TRUE(QDir(shared).entryList({"update-install.??????"}, QDir::AllEntries | QDir::System).isEmpty())
            << "the helper's own folder is removed";
        EXPECT_EQ(QFileInfo(rootsFolder).permissions(), rootsMode) << "never changed through a link";
        // The helper did not put its copy into the folder behind the link.
        EXPECT_TRUE(QDir(rootsFolder).isEmpty());
    }
}

TEST_F(Install, TheHelperRefusesAnOlderVersionThanTheInstalledOne)
{
    // A package database below the test's root, which says that corvilo 2.0-1 is installed; the
    // machine's own packages play no part.
    ASSERT_TRUE(QDir().mkpath(path("var/lib/dpkg")));
    QFile status(path("var/lib/dpkg/status"));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write("Package: corvilo\nStatus: install ok installed\nPriority: optional\nSection: net\n"
                 "Maintainer: Test <t@example.org>\nArchitecture: all\nVersion: 2.0-1\nDescription: test\n\n");
    // Closing writes out what is buffered, so the helper finds the whole entry.
    status.close();
    // Debian version order decides: 1.9 is below 2.0-1 and refused, the equal 2.0-1 may be
    // installed again, and 2.0.1 is newer because its upstream part 2.0.1 is above 2.0, whatever
    // the revision.
    struct {
        const char* version;
        int exitCode;
    } rows[] = {{"1.9", 1}, {"2.0-1", 0}, {"2.0.1", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        // Removed for each row, so that its presence below speaks for this row alone.
        QFile::remove(path("installer.txt"));
        const QByteArray deb = package("corvilo", row.version);
        QFile f(path("offered.deb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(deb);
        f.close();
        QProcess helper;
        // Every package is signed with the product key, so the version is the one thing that can
        // make the helper refuse it.
        helper.start(QXUPDATE_INSTALL_HELPER, {f.fileName(), QString::fromLatin1(m_productKey.sign(deb).toBase64())});
        ASSERT_TRUE(helper.waitForFinished(60000));
        const QByteArray err = helper.readAllStandardError();
        EXPECT_EQ(helper.exitCode(), row.exitCode) << err.toStdString();
        EXPECT_EQ(QFile::exists(path("installer.txt")), row.exitCode == 0);
        if (row.exitCode != 0) {
            // Exit code 1 also stands for a bad signature, so the message has to confirm that the
            // version was the reason.
            EXPECT_TRUE(err.contains("older than the installed 2.0-1")) << err.toStdString();
        }
    }
}
