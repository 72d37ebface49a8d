/*
 * Runs SystemResolver against small shell scripts that stand in for resolvectl and resolvconf, and
 * RecordedResolver against a plist in a temporary directory. A script appends its arguments and
 * standard input to files named after itself, so a test runs setServers or clearServers and then
 * compares those files with the exact text expected. RecordedResolver starts no script here; its
 * test reads the plist back.
 */
#include "corvilo/sysconfig/resolver.h"

#include "corvilo/plist.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvilo::sysconfig;

namespace {

// A stand-in program that records its arguments and input.
QString fakeProgram(const QTemporaryDir& dir, const QString& name, int exitCode = 0)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The first arg() fills both %1 marks and the second fills %2. Appending with >> keeps the
    // lines of earlier runs, so a set followed by a clear shows up as two lines.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1.args'\ncat >> '%1.input'\nexit %2\n")
                .arg(path).arg(exitCode).toUtf8());
    // Closing flushes the script to disk before anything tries to run it.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(SystemResolver, ResolvconfGetsNameserverLines)
{
    QTemporaryDir dir;
    const QString rc = fakeProgram(dir, "resolvconf");
    SystemResolver r(QString(), rc);
    ASSERT_TRUE(r.setServers("S1", "ppp0", {"10.0.0.1", "2001:db8::1"})) << r.errorString().toStdString();
    EXPECT_EQ(slurp(rc + ".args"), "-a ppp0.corvilo\n");
    EXPECT_EQ(slurp(rc + ".input"), "nameserver 10.0.0.1\nnameserver 2001:db8::1\n");
    ASSERT_TRUE(r.clearServers("S1", "ppp0"));
    // The first line is still the one from setServers; clearServers added only the second.
    EXPECT_EQ(slurp(rc + ".args"), "-a ppp0.corvilo\n-d ppp0.corvilo\n");
}

TEST(SystemResolver, ResolvectlIsPreferredAndFailuresAreReported)
{
    QTemporaryDir dir;
    const QString ctl = fakeProgram(dir, "resolvectl");
    const QString rc = fakeProgram(dir, "resolvconf");
    SystemResolver r(ctl, rc);
    ASSERT_TRUE(r.setServers("S1", "ppp0", {"10.0.0.1"}));
    EXPECT_EQ(slurp(ctl + ".args"), "dns ppp0 10.0.0.1\n");
    EXPECT_TRUE(slurp(rc + ".args").isEmpty());

    // This script exits with 1, which setServers must turn into false and an error text.
    SystemResolver failing(fakeProgram(dir, "broken", 1), QString());
    EXPECT_FALSE(failing.setServers("S1", "ppp0", {"10.0.0.1"}));
    EXPECT_FALSE(failing.errorString().isEmpty());
}

TEST(SystemResolver, RefusesBadInputWithoutRunningAnything)
{
    QTemporaryDir dir;
    const QString rc = fakeProgram(dir, "resolvconf");
    SystemResolver r(QString(), rc);
    // Passed through unchanged, the newline would make two nameserver lines out of one address.
    EXPECT_FALSE(r.setServers("S1", "ppp0", {"10.0.0.1\nnameserver 6.6.6.6"}));
    EXPECT_FALSE(r.setServers("S1", "../../etc", {"10.0.0.1"}));
    EXPECT_FALSE(r.setServers("S1", "", {"10.0.0.1"}));
    EXPECT_FALSE(r.setServers("S1", "-rf", {"10.0.0.1"}));
    EXPECT_FALSE(r.setServers("S1", "ppp0", {"not-an-address"}));
    // Checks that the file is absent, because the script creates it on any run, even one with
    // empty input.
    EXPECT_FALSE(QFile::exists(rc + ".args"));
    SystemResolver none(QStringLiteral(""), QStringLiteral("/nonexistent/resolvconf"));
    EXPECT_FALSE(none.setServers("S1", "ppp0", {"10.0.0.1"}));
}

TEST(RecordedResolver, KeepsTheCurrentServersInItsFile)
{
    QTemporaryDir dir;
    // The test does not create "sub", so the first setServers must succeed without it.
    const QString file = dir.filePath("sub/recorded.plist");
    RecordedResolver r(file);
    ASSERT_TRUE(r.setServers("S1", "ppp0", {"10.0.0.1"}));
    ASSERT_TRUE(r.setServers("S2", "eth0", {"10.0.0.2"}));
    ASSERT_TRUE(r.clearServers("S2", "eth0"));
    auto stored = corvilo::plist::readFile(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toMap(), (QVariantMap{{"S1", QVariantList{"10.0.0.1"}}}));
    // The file holds only the present state, while calls() counts both sets and the clear.
    EXPECT_EQ(r.calls().size(), 3u);
}
