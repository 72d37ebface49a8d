/*
 * Runs launcher executables as child processes and checks their exit status, standard output and
 * standard error. Each test passes arguments and environment overrides to run(), then compares the
 * Outcome it returns. The tests share no state, since every call builds its own environment and
 * process.
 */
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out;
    // Holds the child's standard error, while out holds its standard output.
    QString log;
};

Outcome run(const QStringList& args, const QMap<QString, QString>& extra,
            const QString& launcher = QStringLiteral(UNINSTALL_LAUNCHER))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops a value inherited from the test runner's own environment, so the launcher sees this
    // variable only when a test passes it in extra.
    env.remove(QStringLiteral("PKEXEC_UID"));
    env.insert(QStringLiteral("CORVILO_PRIVILEGED_LAUNCHER"), QStringLiteral(FAKE_PKEXEC));
    // Applied after the defaults so that a test can replace them: the "launcher missing" case
    // overwrites the FAKE_PKEXEC path with /nonexistent/pkexec.
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(launcher, args);
    // Waits up to 60 seconds; a failure here is recorded but does not stop the function, so the
    // caller's checks still run.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

TEST(UninstallLauncher, SuccessLogsTheChildsWholeOutput)
{
    const Outcome r = run({QStringLiteral("--keep"), QStringLiteral("two words")}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("_successful_\n"));
    // Longer than any single read, logged as one text ending with the child's result line.
    EXPECT_TRUE(r.log.startsWith(QStringLiteral("Removing the installed programs and libraries of the product\n"
                                                "arguments: --keep two words\n_successful_\n")))
        << r.log.toStdString();
}

TEST(UninstallLauncher, FailuresAreErrors)
{
    struct Case {
        const char* what;
        QMap<QString, QString> env;
        int status;
    } cases[] = {
        {"failing script", {{QStringLiteral("UNINSTALL_TEST_STATUS"), QStringLiteral("3")}}, 3},
        {"refused authorization", {{QStringLiteral("FAKE_PKEXEC_REFUSE"), QStringLiteral("1")}}, 255},
        {"launcher missing", {{QStringLiteral("CORVILO_PRIVILEGED_LAUNCHER"), QStringLiteral("/nonexistent/pkexec")}}, 254},
    };
    for (const Case& c : cases) {
        const Outcome r = run({}, c.env);
        EXPECT_EQ(r.status, c.status) << c.what;
        // Status 254 must leave standard output empty, whereas 3 and 255 must give exactly the
        // error line.
        EXPECT_EQ(r.out, c.status == 254 ? QString() : QStringLiteral("_error_\n")) << c.what;
    }
}

TEST(UninstallLauncher, ChildRefusesAScriptOthersMayChange)
{
    // Status 255 is also what a refused authorization gives, so the message check below is what
    // tells the two apart.
    const Outcome r = run({}, {{QStringLiteral("PKEXEC_UID"), QStringLiteral("0")}},
                          QStringLiteral(UNINSTALL_LAUNCHER_OPEN_SCRIPT));
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.out.contains(QStringLiteral("may be changed by others")));
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("_error_\n")));
}
