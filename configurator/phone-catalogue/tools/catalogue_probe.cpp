// cvl-catalogue-probe: runs the catalogue choice and the catalogues on device descriptions.
//
//   cvl-catalogue-probe --dump          one JSON line per row, group and named set of every catalogue
//   cvl-catalogue-probe [--resources DIR] [--specific DIR] < devices.jsonl
//
// --specific DIR: the folder of the configurator's own files (Ordner_Specific), such as the
// device database "nddb.rsd", which serves the BandLuxe and Alcatel catalogues as in the program.
//
// Each input line is a JSON object with BRAND, MODEL, FIRMWARE, IrDA, SchnittstellenGeraet,
// Port_Name, Port (array), MODEL_ADD and optionally phone (class, DeviceId, mModemTyp, mModemID,
// mModemPrettyName, mModemMaxHSDPASpeed, edge_class, mRoaming) and identification (a reply that
// the device factory turns into the device object, setting MODEL_ADD). Each starts from the session
// record's start values; the output line holds the choice, the quit code, the parameter set, the
// reply filter, the debug texts, the messages and the device object. An error inside a catalogue
// (such as a device database that cannot be read) ends it as in the program, with the debug text
// "Exception in Modem parameters", and its text stands in "exception".
#include "cvl/app.h"
#include "cvl/catalogueengine.h"
#include "cvl/constants.h"
#include "cvl/devicedatabase.h"
#include "cvl/devicefamilies.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/probemodem.h"
#include "cvl/replyfilter.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

using namespace cvl;

namespace {

class ProbeHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.append(text); }
    void quit(int code) override { throw QuitException(code); }
    QJsonArray messages;
};

QJsonObject profileJson(const QaProfileRef& p)
{
    if (!p)
        return {};
    return {{"bUsed", p->bUsed}, {"PRECE", p->PRECE}, {"DELAY", p->DELAY}, {"RELIA", p->RELIA},
            {"PEAK", p->PEAK},   {"MEAN", p->MEAN},   {"CID", p->CID}};
}

QJsonValue filterJson()
{
    const ReceiveStrFilter* f = GlobalsAndUtils::recvStrFilter.get();
    if (!f)
        return QJsonValue::Null;
    if (dynamic_cast<const ReceiveStrFilterHalvik*>(f))
        return QStringLiteral("ReceiveStrFilterHalvik");
    return QStringLiteral("ReceiveStrFilter");
}

// Ordner_Specific of every line, ending with "/".
QString& specificFolder()
{
    static QString folder;
    return folder;
}

QString className(const klPhone* p)
{
    if (dynamic_cast<const PhoneArdeno3G*>(p))
        return QStringLiteral("PhoneArdeno3G");
    if (dynamic_cast<const PhoneHalvikTR310*>(p))
        return QStringLiteral("PhoneHalvikTR310");
    if (dynamic_cast<const PhoneHalvikCIND_Device*>(p))
        return QStringLiteral("PhoneHalvikCIND_Device");
    return QStringLiteral("klPhone");
}

// The device object an input names; an unknown class is an error.
std::shared_ptr<klPhone> startPhone(const QJsonObject& in)
{
    auto phone = std::make_shared<klPhone>();
    const QString cls = in.value("class").toString(QStringLiteral("klPhone"));
    if (cls == QStringLiteral("PhoneHalvikCIND_Device"))
        phone = std::make_shared<PhoneHalvikCIND_Device>(phone.get());
    else if (cls == QStringLiteral("PhoneHalvikTR310"))
        phone = std::make_shared<PhoneHalvikTR310>(phone.get());
    else if (cls != QStringLiteral("klPhone"))
        throw std::runtime_error("unknown phone class " + cls.toStdString());
    phone->cvlDev->DeviceId = in.value("DeviceId").toInt(phone->cvlDev->DeviceId);
    phone->mModemTyp = in.value("mModemTyp").toInt(0);
    phone->mModemID = in.value("mModemID").toInt(0);
    phone->mModemPrettyName = in.value("mModemPrettyName").toString();
    phone->mModemMaxHSDPASpeed = in.value("mModemMaxHSDPASpeed").toInt(0);
    phone->edge_class = in.value("edge_class").toInt(0);
    phone->mRoaming = in.value("mRoaming").toBool(false);
    return phone;
}

QJsonObject probe(const QJsonObject& in, ProbeHooks& hooks)
{
    using namespace GlobalsAndUtils;
    resetToStartValues();
    Ordner_Specific = specificFolder();
    DialupNetwork::Make_Shortcuts();
    hooks.messages = {};
    BRAND = in.value("BRAND").toString();
    MODEL = in.value("MODEL").toString();
    FIRMWARE = in.value("FIRMWARE").toString();
    IrDA = in.value("IrDA").toBool(false);
    SchnittstellenGeraet = in.value("SchnittstellenGeraet").toInt(0);
    Port_Name = in.value("Port_Name").toString();
    const QJsonArray ports = in.value("Port").toArray();
    for (int i = 0; i < ports.size() && i < Port.size(); ++i)
        Port[i] = ports[i].toString();
    MODEL_ADD = in.value("MODEL_ADD").toString();
    Devices().mPhone = startPhone(in.value("phone").toObject());
    if (in.contains("identification"))
        Devices().mPhone = phoneFactory().createPhone(in.value("identification").toString());
    const std::shared_ptr<klPhone> before = Devices().mPhone;

    QJsonArray debug;
    ModulUtils::setDebugListener([&debug](const QString& t) { debug.append(t); });
    QJsonObject out;
    out["quit"] = QJsonValue::Null;
    out["exception"] = QJsonValue::Null;
    ProbeModem::presetParameterSet();
    const ProbeModem::CatalogueChoice choice = ProbeModem::selectCatalogue(BRAND, MODEL, FIRMWARE, Port_Name);
    out["catalogue"] = choice.kind == ProbeModem::CatalogueChoice::Kind::Catalogue ? QJsonValue(choice.operation) : QJsonValue::Null;
    out["ownRow"] = choice.kind == ProbeModem::CatalogueChoice::Kind::OwnRow ? QJsonValue(choice.ownRow) : QJsonValue::Null;
    try {
        if (choice.kind == ProbeModem::CatalogueChoice::Kind::Catalogue)
            ProbeModem::runCatalogue(choice.operation);
    } catch (const QuitException& q) {
        out["quit"] = q.code;
    } catch (const std::exception& e) {
        ModulUtils::debugmsg(QStringLiteral("Exception in Modem parameters"));
        out["exception"] = QString::fromUtf8(e.what());
    }
    ModulUtils::setDebugListener({});

    out["Modem_Name"] = Modem_Name;
    out["ModemTyp"] = ModemTyp;
    out["ModemInitString"] = ModemInitString;
    out["Modem_Baud"] = Modem_Baud;
    out["XOn"] = XOn;
    out["CTS"] = CTS;
    out["DTR"] = DTR;
    out["CPIN"] = CPIN;
    out["CSQ"] = CSQ;
    out["COPS"] = COPS;
    out["Force_OPS_Num"] = Force_OPS_Num;
    out["Roaming"] = Roaming;
    out["OPS_Count_max"] = OPS_Count_max;
    out["OPS_Manually"] = OPS_Manually;
    out["CBST7"] = CBST7;
    out["xDMA"] = xDMA;
    out["GSM_Typ"] = GSM_Typ;
    out["index_list"] = index_list;
    out["Modem_found"] = Modem_found;
    out["GDCONT_CID"] = GDCONT_CID;
    out["GDIAL"] = GDIAL;
    out["GDCONT_PDP_Type"] = GDCONT_PDP_Type;
    out["GDCONT_PDP_ADDR"] = GDCONT_PDP_ADDR;
    out["GDCONT_D_COMP"] = GDCONT_D_COMP;
    out["GDCONT_H_COMP"] = GDCONT_H_COMP;
    out["GQMIN"] = profileJson(GQMIN);
    out["GQREQ"] = profileJson(GQREQ);
    out["recvStrFilter"] = filterJson();
    out["debug"] = debug;
    out["messages"] = hooks.messages;
    out["BRAND"] = BRAND;

    const klPhone& phone = *Devices().mPhone;
    out["phone"] = QJsonObject{
        {"class", className(&phone)},
        {"DeviceId", phone.cvlDev->DeviceId},
        {"mModemID", phone.mModemID},
        {"mModemMaxHSDPASpeed", phone.mModemMaxHSDPASpeed},
        {"edge_class", phone.edge_class},
        {"mResetSequence", phone.mResetSequence},
        {"mModemPrettyName", phone.mModemPrettyName},
        {"mGSM_Type", phone.mGSM_Type},
        {"mRoaming", phone.mRoaming},
        {"sharedTable", phone.cvlDev == before->cvlDev},
    };
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString resources = QStringLiteral(CVL_RESOURCES_DIR);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--dump")) {
            for (std::string_view line : catalogue::dumpLines())
                std::cout << line << '\n';
            return 0;
        }
        if (args[i] == QStringLiteral("--resources") && i + 1 < args.size()) {
            resources = args[++i];
            continue;
        }
        if (args[i] == QStringLiteral("--specific") && i + 1 < args.size()) {
            specificFolder() = args[++i];
            if (!specificFolder().endsWith(u'/'))
                specificFolder() += u'/';
            continue;
        }
        std::cerr << "usage: cvl-catalogue-probe [--dump] [--resources DIR] [--specific DIR] < devices.jsonl\n";
        return 2;
    }

    GlobalsAndUtils::setFolders(resources);
    if (specificFolder().isEmpty())
        specificFolder() = GlobalsAndUtils::Ordner_Specific;
    App().mResourceManager = std::make_unique<klResourceManager>();
    App().setlanguage(2);
    auto hooks = std::make_unique<ProbeHooks>();
    ProbeHooks& probeHooks = *hooks;
    App().setHooks(std::move(hooks));
    ProbeModem::registerDatabaseLookup();

    int status = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err);
        QJsonObject out;
        if (!doc.isObject()) {
            out["error"] = err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not a JSON object");
            status = 1;
        } else {
            try {
                out = probe(doc.object(), probeHooks);
            } catch (const std::exception& e) {
                out = {{"error", QString::fromUtf8(e.what())}};
                status = 1;
            }
        }
        std::cout << QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
    }
    return status;
}
