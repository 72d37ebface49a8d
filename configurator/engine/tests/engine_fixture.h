// A clean configurator for each engine test: session record, application object with texts and
// the settings file in a temporary folder, recording windows and neighbours, a fast clock.
#pragma once

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/constants.h"
#include "cvl/cryptutils.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/identification.h"
#include "cvl/macroman.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/signalstrength.h"

#include <modemsim/fixture.h>
#include <testsupport/testdata.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace cvl::testing {

// What the core would show or do.
class RecordingCoreHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.append(text); }
    void quit(int) override { ++quits; }
    QStringList messages;
    int quits = 0;
};

// The neighbouring phase handlers as test code, and the recorded quits.
class RecordingEngineHooks : public EngineHooks {
public:
    struct Call {
        int phase;
        int step;
        QString response;
        QString reply;
    };
    void Init_Modem() override { run(1, phase1); }
    void Make_Uebertragungsparameter() override { run(3, phase3); }
    void Check_Netzdienst() override { run(5, phase5); }
    void F_Quit() override { ++quits; }
    // The configurator's error filter of every reply.
    void Check_ERROR() override { ProbeModem::Check_ERROR(); }

    std::function<void()> phase1, phase3, phase5;
    QList<Call> calls;
    int quits = 0;

    int callsOf(int phase) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.phase == phase;
        return n;
    }

private:
    void run(int phase, const std::function<void()>& body)
    {
        calls.append({phase, Communication::GetBefehlStep(), GlobalsAndUtils::Response, Communication::EmpfString});
        if (body)
            body();
    }
};

// The PIN dialog: answers from a queue (a text for OK, nullopt for Cancel; Cancel once empty).
class FakeEingabe : public Eingabe {
public:
    void setTitle(const QString& t) override { title = t; }
    void setText1(const QString& t) override { text1 = t; }
    void setEditField1LimitText(int limit) override { this->limit = limit; }
    void ShowModal() override
    {
        ++shown;
        if (klTimer* watchdog = Engine().mDeadlockTimer)
            watchdogModesAtShow.append(watchdog->Mode());
        if (answers.isEmpty() || !answers.first().has_value()) {
            if (!answers.isEmpty())
                answers.removeFirst();
            ButtonAbbruch_Action();
            return;
        }
        const QString typed = *answers.takeFirst();
        ButtonOK_typed.append(typed);
        PushButtonOK_Action(typed);
    }
    QList<std::optional<QString>> answers;
    QStringList ButtonOK_typed;
    QList<int> watchdogModesAtShow;
    QString title, text1;
    int limit = 0;
    int shown = 0;
};

// A control that keeps every text it was given.
class RecordingControl : public Control {
public:
    void setText(const QString& text) override
    {
        texts.append(text);
        Control::setText(text);
    }
    QStringList texts;
};

// The main window with its raw-reply label recorded.
class RecordingFenster6 : public Fenster6 {
public:
    Control& Blindlabel() override { return blindlabel; }
    RecordingControl blindlabel;
};

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "cvl_modem_engine_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// A time scale for tests whose replies come from the simulator process: the engine reads a reply
// a scaled 2 s after its first byte and gives up after a scaled timeout, so at this scale a reply
// still arrives whole on a loaded machine (0.5 s and about 1 s of real time).
constexpr double kSimulatorTimeScale = 0.25;

// Runs the event loop until `done` or `ms` of real time passed; returns done().
inline bool runUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for `ms` of real time.
inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(dir.isValid());
        qputenv("CORVILO_ROOT", dir.path().toLocal8Bit());
        GlobalsAndUtils::resetToStartValues();
        resetApp();
        resetEngine();
        Signalstrength::resetModule();
        GlobalDBProperties::acceleratorEnabled = false;
        EngineClock::setTimeScale(0.05);
        DialupNetwork::Make_Shortcuts();
        GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        GlobalsAndUtils::Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        QDir().mkpath(GlobalsAndUtils::Ordner_Specific);
        auto core = std::make_unique<RecordingCoreHooks>();
        coreHooks = core.get();
        App().setHooks(std::move(core));
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);

        auto hooks = std::make_unique<RecordingEngineHooks>();
        engine = hooks.get();
        Engine().hooks = std::move(hooks);
        auto window = std::make_unique<RecordingFenster6>();
        mainWindow = window.get();
        Engine().mainWindow = std::move(window);
        auto dialog = std::make_unique<FakeEingabe>();
        pinDialog = dialog.get();
        Engine().pinDialog = std::move(dialog);
    }

    void TearDown() override
    {
        resetEngine();
        resetApp();
        GlobalsAndUtils::resetToStartValues();
        EngineClock::setTimeScale(1.0);
        GlobalDBProperties::acceleratorEnabled = false;
    }

    // Writes "HSCSD Info.txt" with the automatic-PIN choice and the stored PIN value, and makes
    // the application settings object read it.
    void writeSettings(bool autopin, const QString& status1)
    {
        const QString cr = QStringLiteral("\r");
        const QString content = QStringLiteral("[HSCSD]\rVersion=1\rStatus1=") + status1 + cr + QStringLiteral("Status2=17\r[Settings]\rAutoinit=1\rAutopin=") +
                                (autopin ? u'1' : u'0') + cr + QStringLiteral("Autosave=1\rAutoclose=0\r");
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toMacRoman(content));
        f.close();
        GlobalsAndUtils::ReadStatus1 = status1;
        App().appPreferences.reset();
        GlobalsAndUtils::Make_Ordner_Tessaro_Support();
    }
    QString settingsPath() const { return GlobalsAndUtils::Ordner_Specific + QStringLiteral("HSCSD Info.txt"); }
    // The value of a line "name=" of the settings file.
    QString settingsValue(const QString& name) const
    {
        QFile f(settingsPath());
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<no file>");
        for (const QString& line : fromMacRoman(f.readAll()).split(u'\r'))
            if (line.startsWith(name + u'='))
                return line.mid(name.size() + 1);
        return QStringLiteral("<no line>");
    }

    // Starts the simulator and binds element 2 of the port array to its modem port.
    void startSim(const std::string& json)
    {
        ASSERT_TRUE(sim.startJson(json)) << sim.error();
        bindPort(QString::fromStdString(sim.path("modem")));
    }
    void startSimFile(const std::string& name)
    {
        ASSERT_TRUE(sim.start(modemsim::scenario(name))) << sim.error();
        bindPort(QString::fromStdString(sim.path("modem")));
    }
    void bindPort(const QString& path)
    {
        GlobalsAndUtils::SER = 2;
        Fenster1().Serial1(2)->setDevicePath(path);
    }
    klStatedSerial& port() { return *Fenster1().Serial1(2); }

    // Commands the modem received (without their CR).
    QStringList received() const
    {
        QStringList out;
        for (const std::string& line : sim.received("modem"))
            out.append(QString::fromStdString(line));
        return out;
    }

    // Selects a phase at a step with an empty event word and dispatches.
    static void startPhase(int phase, int step = 1)
    {
        Communication::SetBefehl(phase);
        Communication::SetBefehlStep(step);
        GlobalsAndUtils::Response.clear();
        Communication::Message_Handler();
    }

    static QString texte(int n) { return GlobalsAndUtils::texte(n); }

    QTemporaryDir dir;
    modemsim::Sim sim;
    RecordingCoreHooks* coreHooks = nullptr;
    RecordingEngineHooks* engine = nullptr;
    FakeEingabe* pinDialog = nullptr;
    RecordingFenster6* mainWindow = nullptr;
};

// The real modem replies of the shared test data whose command is `command`; a missing data file
// throws, failing the test.
inline QList<QJsonObject> realReplies(const QString& command)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : testsupport::testdataArray(QStringLiteral("at-replies.json")))
        if (v.toObject().value(QStringLiteral("command")).toString() == command)
            out.append(v.toObject());
    return out;
}

// A scenario text: a modem on one port with the given extra JSON members ("" for none).
inline std::string scenarioJson(const std::string& extra, const std::string& sim = R"("sim": {"state": "ready"})")
{
    std::string json = R"({"name": "engine test", "ports": [{"name": "modem", "role": "at"}], )" + sim;
    if (!extra.empty())
        json += ", " + extra;
    return json + "}";
}

}  // namespace cvl::testing
