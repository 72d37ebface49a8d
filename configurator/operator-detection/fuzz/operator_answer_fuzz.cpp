// Operator replies of the device through the network service's parsers: the registration state,
// the operator ID of a connection record, the IMSI, the roaming decision and the operator answer.
// The first byte picks the device family and the flags; no database is open, so a lookup ends in
// its missing-object error, and the warning answers with the quit.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/klphone.h"
#include "cvl/networkservice.h"
#include "cvl/session.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

class QuitAtWarning : public cvl::DetectionNeighbours {
public:
    int warningBoxChooseNetwork(const QString&, int) override { return 2; }
    void setAutomaticallySelection() override {}
};

class SilentHooks : public cvl::CoreHooks {
public:
    void showMessage(const QString&, cvl::MessageIcon) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace cvl;
    static const bool ready = [] {
        DialupNetwork::Make_Shortcuts();
        App().setHooks(std::make_unique<SilentHooks>());
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    (void)registrationStat(reply);
    klConnectionInfo info;
    info.Cops = reply;
    info.retrieveOpsIDFromCops();
    info.creg = reply;
    (void)info.IsInRoaming();
    (void)GSMNetworks::extractCIMI(reply);

    static const int families[] = {0, 12, 14, 15};
    GlobalsAndUtils::ModemTyp = families[pick & 3];
    GlobalsAndUtils::Roaming = (pick & 4) != 0;
    GlobalsAndUtils::OPS_Manually = (pick & 8) != 0;
    GlobalsAndUtils::COPS = (pick & 16) != 0;
    GlobalsAndUtils::OPS_ID_Info = reply.left(24);
    GlobalsAndUtils::strOPS_ID.clear();
    GlobalsAndUtils::OPS_Typ = 0;
    setDetectionNeighbours(std::make_unique<QuitAtWarning>());
    try {
        bool flag = false;
        (void)GSMNetworks::check_KV_Roaming(reply, flag);
    } catch (const std::exception&) {
    } catch (const QuitException&) {
    }
    try {
        Communication::EmpfString = reply;
        GSMNetworks::get_ops();
    } catch (const std::exception&) {
    } catch (const QuitException&) {
    }
    return 0;
}
