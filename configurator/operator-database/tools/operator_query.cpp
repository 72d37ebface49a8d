// cvl-operator-query: opens the operator database as the configurator's start-up does and answers
// questions about its countries and operators, one JSON line per command.
//
//   cvl-operator-query [--specific DIR] [--language XX] COMMAND [ARG] [COMMAND [ARG] ...]
//
//   countries     the loaded country list: number, short and long name, MNC length, MCCs
//   mcc N         the countries of the MCC N, in the list's order
//   ops ID        the real operator of a numeric operator ID
//   mvnos ID      the virtual operators of that operator
//   imsi IMSI     the home operator ID of an IMSI
//   settings ID   the operator's "gprs" settings of its kind in order, the index of the automatic
//                 choice and the dial values that choice gives
//   list          runs the settings lister to its end: the row count and the first rows' texts
//   detect REPLY [NAME=VALUE ...]
//                 parses an operator reply as the network-service phase does at its step 3
//                 ("\r" and "\n" in REPLY stand for CR and LF) with the session flags ModemTyp,
//                 Force_OPS_Num, Roaming, COPS, OPS_Manually (0 or 1), OPS_ID_Info and the
//                 warning's scripted answers (warning=1,3: one answer per warning shown; 2, the
//                 quit, once they are used up), and prints the operator, the dial values, the
//                 label, networkFound and the warnings and messages shown
//
// A database error goes to standard error and ends the run with 1; a wrong command line with 2.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dbopening.h"
#include "cvl/dbsettings.h"
#include "cvl/differfunktions.h"
#include "cvl/fetchconfigs.h"
#include "cvl/klphone.h"
#include "cvl/networkselect.h"
#include "cvl/networkservice.h"
#include "cvl/session.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>

using namespace cvl;

namespace {

QJsonObject countryJson(const Country& c)
{
    QJsonArray mccs;
    for (int mcc : c.mccs())
        mccs.append(mcc);
    return QJsonObject{{QStringLiteral("number"), c.isoNumber()},
                       {QStringLiteral("short"), c.countryNameShort()},
                       {QStringLiteral("long"), c.countryNameLong()},
                       {QStringLiteral("mnc_length"), c.mnc_length()},
                       {QStringLiteral("mccs"), mccs}};
}

QJsonArray countriesJson(const QList<std::shared_ptr<Country>>& list)
{
    QJsonArray out;
    for (const auto& c : list)
        out.append(countryJson(*c));
    return out;
}

QJsonValue operatorJson(const std::shared_ptr<NetworkOperator>& op)
{
    if (!op)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("id"), op->id()},
                       {QStringLiteral("name"), op->name()},
                       {QStringLiteral("type"), op->networkType()},
                       {QStringLiteral("country"), op->country() ? op->country()->countryNameShort() : QString()},
                       {QStringLiteral("mcc"), op->mcc()},
                       {QStringLiteral("mnc"), op->get_full_mnc()},
                       {QStringLiteral("listbox"), op->getStringRepresentationForListBox()}};
}

void print(const QJsonObject& answer);

QJsonObject configJson(const Config& c)
{
    return QJsonObject{{QStringLiteral("id"), c.id()},
                       {QStringLiteral("name"), c.name()},
                       {QStringLiteral("type"), c.configType()},
                       {QStringLiteral("priority"), c.priority()},
                       {QStringLiteral("username"), c.username()},
                       {QStringLiteral("password"), c.password()},
                       {QStringLiteral("dns1"), c.dns1()},
                       {QStringLiteral("dns2"), c.dns2()}};
}

QJsonObject settingsAnswer(DBCommunicator& db, const QString& opsID)
{
    QJsonObject answer{{QStringLiteral("settings"), opsID}};
    const auto op = db.getRealOperator(opsID);
    if (!op) {
        answer.insert(QStringLiteral("operator"), QJsonValue::Null);
        return answer;
    }
    const auto configs = db.getConfigs(op, QStringLiteral("gprs"), op->networkType());
    QJsonArray list;
    for (const auto& c : configs) {
        QJsonObject o = configJson(*c);
        o.insert(QStringLiteral("apn"), differFunktions::getAPN(c));
        list.append(o);
    }
    const int chosen = differFunktions::getIndexOfSettingWithLowestPrio(configs);
    differFunktions::updateConfigsData(op, configs.value(chosen));
    answer.insert(QStringLiteral("operator"), operatorJson(op));
    answer.insert(QStringLiteral("configs"), list);
    answer.insert(QStringLiteral("chosen"), chosen);
    answer.insert(QStringLiteral("dial"), QJsonObject{{QStringLiteral("apn"), GlobalsAndUtils::GDCONT_APN},
                                                      {QStringLiteral("username"), GlobalsAndUtils::GUsername},
                                                      {QStringLiteral("password"), GlobalsAndUtils::GPassword},
                                                      {QStringLiteral("dns1"), GlobalsAndUtils::DNS1},
                                                      {QStringLiteral("dns2"), GlobalsAndUtils::DNS2}});
    return answer;
}

// The lister's messages go to standard error; its quit is remembered.
class ToolHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    void quit(int code) override { quitCode = code; }
    int quitCode = 0;
};

class ListEnd : public FetchConfigsInterface {
public:
    void endOfConfigsRead() override { complete = true; }
    bool complete = false;
};

// Runs the lister over the loaded countries to its end; false when it ended in an error.
bool listAnswer(ToolHooks& hooks)
{
    ConfigListModel rows;
    ListEnd end;
    FetchConfigsThread lister;
    lister.init(GlobalDBProperties::dbComm, &end, &rows, GlobalDBProperties::allCountries);
    lister.Run();
    while (lister.state() == FetchConfigsThread::State::Running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QJsonArray first;
    for (int r = 0; r < std::min(rows.ListCount(), 5); ++r)
        first.append(rows.text(r));
    print({{QStringLiteral("list"), rows.ListCount()},
           {QStringLiteral("complete"), end.complete},
           {QStringLiteral("first"), first}});
    return end.complete && hooks.quitCode == 0;
}

// The network service's neighbours for one detection: scripted warning answers, the messages
// recorded, an empty connection-info store and a controller without choice.
class DetectNeighbours : public DetectionNeighbours {
public:
    DetectNeighbours() { connectionInfos = std::make_unique<klConnectionInfoStorage>(); }
    int warningBoxChooseNetwork(const QString& message, int) override
    {
        warnings.append(message);
        return answers.isEmpty() ? 2 : answers.takeFirst();
    }
    void setAutomaticallySelection() override { ++automaticSelections; }
    ctrl_networkselect* ctrl_network() override { return &controller; }
    QList<int> answers;
    QStringList warnings;
    ctrl_networkselect controller;
};

class DetectHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.append(text); }
    QStringList messages;
};

QString unescaped(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

bool flagValue(const QString& value) { return value == QStringLiteral("1") || value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0; }

QJsonArray textArray(const QStringList& list)
{
    QJsonArray out;
    for (const QString& t : list)
        out.append(t);
    return out;
}

// Runs get_ops on the reply with the flags; false for a flag the command does not know.
bool detectAnswer(const QString& reply, const QStringList& flags, QString* problem)
{
    using namespace GlobalsAndUtils;
    auto neighbours = std::make_unique<DetectNeighbours>();
    DetectNeighbours& nb = *neighbours;
    for (const QString& flag : flags) {
        const QString name = flag.section(u'=', 0, 0);
        const QString value = flag.section(u'=', 1);
        if (name == QStringLiteral("ModemTyp"))
            ModemTyp = value.toInt();
        else if (name == QStringLiteral("Force_OPS_Num"))
            Force_OPS_Num = flagValue(value);
        else if (name == QStringLiteral("Roaming"))
            Roaming = flagValue(value);
        else if (name == QStringLiteral("COPS"))
            COPS = flagValue(value);
        else if (name == QStringLiteral("OPS_Manually"))
            OPS_Manually = flagValue(value);
        else if (name == QStringLiteral("OPS_ID_Info"))
            OPS_ID_Info = value;
        else if (name == QStringLiteral("warning")) {
            for (const QString& a : value.split(u',', Qt::SkipEmptyParts))
                nb.answers.append(a.toInt());
        } else {
            *problem = QStringLiteral("detect: unknown flag ") + flag;
            return false;
        }
    }
    Devices().mPhone->mRoaming = Roaming;
    Devices().mPhone->mCOPS = COPS;
    auto hooks = std::make_unique<DetectHooks>();
    DetectHooks& shown = *hooks;
    App().setHooks(std::move(hooks));
    setDetectionNeighbours(std::move(neighbours));

    Communication::EmpfString = unescaped(reply);
    Status = 5;
    QJsonValue quit = QJsonValue::Null;
    try {
        GSMNetworks::get_ops();
    } catch (const QuitException& q) {
        quit = q.code;
    } catch (...) {
        setDetectionNeighbours(nullptr);
        throw;
    }
    print({{QStringLiteral("detect"), reply},
           {QStringLiteral("strOPS_ID"), strOPS_ID},
           {QStringLiteral("OPS_Name"), OPS_Name},
           {QStringLiteral("OPS_Typ"), OPS_Typ},
           {QStringLiteral("Modem_found"), Modem_found},
           {QStringLiteral("Net_Type"), Net_Type},
           {QStringLiteral("Status"), Status},
           {QStringLiteral("dial"), QJsonObject{{QStringLiteral("apn"), GDCONT_APN},
                                                {QStringLiteral("username"), GUsername},
                                                {QStringLiteral("password"), GPassword},
                                                {QStringLiteral("dns1"), DNS1},
                                                {QStringLiteral("dns2"), DNS2}}},
           {QStringLiteral("label"), nb.connectionSettingsText},
           {QStringLiteral("networkFound"), GSMNetworks::networkFound},
           {QStringLiteral("manualSelectionTicked"), shown.checkBoxOPS_Manually},
           {QStringLiteral("automaticSelections"), nb.automaticSelections},
           {QStringLiteral("warnings"), textArray(nb.warnings)},
           {QStringLiteral("messages"), textArray(shown.messages)},
           {QStringLiteral("quit"), quit}});
    // The controller's window goes while the application still runs.
    setDetectionNeighbours(nullptr);
    return true;
}

void print(const QJsonObject& answer)
{
    std::fputs(QJsonDocument(answer).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
}

int usage(const QString& problem)
{
    std::fprintf(stderr, "cvl-operator-query: %s\nusage: cvl-operator-query [--specific DIR] [--language XX] "
                         "countries | mcc N | ops ID | mvnos ID | imsi IMSI | settings ID | list | "
                         "detect REPLY [NAME=VALUE ...] ...\n",
                 problem.toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The detection's operator-selection controller owns a (hidden) window.
    const bool widgets = args.contains(QStringLiteral("detect"));
    if (widgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);

    QString specific;
    QString language = QStringLiteral("EN");
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            return usage(option + QStringLiteral(" needs a value"));
        if (option == QStringLiteral("--specific"))
            specific = args.takeFirst();
        else if (option == QStringLiteral("--language"))
            language = args.takeFirst();
        else
            return usage(QStringLiteral("unknown option ") + option);
    }
    if (args.isEmpty())
        return usage(QStringLiteral("no command"));

    // The command line is checked whole before the database opens.
    struct Command {
        QString word;
        QString arg;
        QStringList flags;
    };
    QList<Command> commands;
    while (!args.isEmpty()) {
        const QString word = args.takeFirst();
        if (word == QStringLiteral("countries") || word == QStringLiteral("list")) {
            commands.append({word, {}, {}});
            continue;
        }
        if (word != QStringLiteral("mcc") && word != QStringLiteral("ops") && word != QStringLiteral("mvnos") &&
            word != QStringLiteral("imsi") && word != QStringLiteral("settings") && word != QStringLiteral("detect"))
            return usage(QStringLiteral("unknown command ") + word);
        if (args.isEmpty())
            return usage(word + QStringLiteral(" needs an argument"));
        Command command{word, args.takeFirst(), {}};
        if (word == QStringLiteral("detect"))
            while (!args.isEmpty() && args.first().contains(u'='))
                command.flags.append(args.takeFirst());
        commands.append(command);
    }

    GlobalsAndUtils::setFolders();
    if (!specific.isEmpty())
        GlobalsAndUtils::Ordner_Specific = specific.endsWith(u'/') ? specific : specific + u'/';
    App().Language = language;
    DialupNetwork::Make_Shortcuts();
    GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
    auto toolHooks = std::make_unique<ToolHooks>();
    ToolHooks& hooks = *toolHooks;
    App().setHooks(std::move(toolHooks));

    std::shared_ptr<RealSQLDB> connection;
    try {
        DatabaseOpening::openOperatorDatabase(GlobalsAndUtils::Ordner_Specific + OperatorDatabaseSettings::kFileName,
                                              &connection);
        DBCommunicator& db = *GlobalDBProperties::dbComm;
        for (const Command& c : commands) {
            if (c.word == QStringLiteral("countries")) {
                print({{QStringLiteral("countries"), countriesJson(GlobalDBProperties::allCountries)}});
            } else if (c.word == QStringLiteral("mcc")) {
                bool ok = false;
                const int mcc = c.arg.toInt(&ok);
                if (!ok)
                    return usage(QStringLiteral("mcc needs a number"));
                print({{QStringLiteral("mcc"), mcc}, {QStringLiteral("countries"), countriesJson(db.getCountriesFromArray(mcc))}});
            } else if (c.word == QStringLiteral("ops")) {
                print({{QStringLiteral("ops"), c.arg}, {QStringLiteral("operator"), operatorJson(db.getRealOperator(c.arg))}});
            } else if (c.word == QStringLiteral("mvnos")) {
                QJsonArray mvnos;
                if (const auto op = db.getRealOperator(c.arg)) {
                    for (const auto& m : db.getMvnoOperators(op))
                        mvnos.append(operatorJson(m));
                }
                print({{QStringLiteral("mvnos"), c.arg}, {QStringLiteral("operators"), mvnos}});
            } else if (c.word == QStringLiteral("settings")) {
                print(settingsAnswer(db, c.arg));
            } else if (c.word == QStringLiteral("detect")) {
                QString problem;
                if (!detectAnswer(c.arg, c.flags, &problem))
                    return usage(problem);
            } else if (c.word == QStringLiteral("list")) {
                if (!listAnswer(hooks))
                    return 1;
            } else {
                print({{QStringLiteral("imsi"), c.arg},
                       {QStringLiteral("home"), differFunktions::retrieveOPSIDFromIMSI(c.arg)}});
            }
        }
    } catch (const DBException& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n",
                     DatabaseOpening::errorMessage(e, *connection, QStringLiteral("\n")).toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cvl-operator-query: %s\n", e.what());
        return 1;
    }
    return 0;
}
