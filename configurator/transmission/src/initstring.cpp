#include "cvl/initstring.h"

#include "cvl/constspeed.h"
#include "cvl/inifiles.h"
#include "cvl/modemscript.h"
#include "cvl/operatoridentity.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

namespace cvl {

namespace {

// The family's flow control over its port: RTS/CTS asked for explicitly.
void applyFlowControl()
{
    using namespace GlobalsAndUtils;
    if (!((ModemTyp == 2 && IrDA) || (ModemTyp == 19 && !IrDA)))
        return;
    if (text::contains(AT_ADD_INIT, QStringLiteral("+C")))
        AT_ADD_INIT += u';';
    if (!text::contains(AT_ADD_INIT, QStringLiteral("+IFC=3,1")))
        AT_ADD_INIT += QStringLiteral("+IFC=3,1");
}

// The band pair of the Korvane cards, kept in the basic init string for later builds.
void applyBand()
{
    using namespace GlobalsAndUtils;
    if (ModemTyp != 10 || CTRY.isEmpty() || OSBM.isEmpty())
        return;
    const QString key = QStringLiteral("_OSBM=");
    const int at = text::inStr(ModemInitString, key);
    if (at == 0)
        ModemInitString += key + OSBM + u';';
    else
        ModemInitString = text::left(ModemInitString, at - 1 + int(key.size())) + OSBM + u';';
}

}  // namespace

void ProbeModem::Make_AT_ADD_INIT()
{
    using namespace GlobalsAndUtils;
    const itu_t_v250 joiner;
    AT_ADD_INIT.clear();

    const int mode = UebertragungsparameterIndex;
    const transmission::ModeCell cell = transmission::modeCell(mode, ModemTyp);
    Anzeige = cell.caption;
    AT_ADD_INIT = cell.addInit;
    AT_MID_INIT = cell.midInit;

    if ((mode == 17 || mode == 18) && transmission::detachesFirst(GSMNetworks::GetOPS_ID()) &&
        !text::contains(AT_ADD_INIT, QStringLiteral("+CGATT=0")))
        AT_ADD_INIT = joiner.addCmd(AT_ADD_INIT, QStringLiteral("+CGATT=0"));

    AT_ADD_INIT = text::replaceAll(AT_ADD_INIT, QStringLiteral("X5"), QStringLiteral("X1"));
    AT_ADD_INIT += transmission::bearerCommand(ModemTyp, mode);
    applyFlowControl();

    AT_MI_OT = DialupNetwork::F_SCP_ForCVL(QStringLiteral("AT") + ModemInitString + AT_MID_INIT + AT_ADD_INIT + AT_CR);
    AT_MI_OT.replace(u'"', QStringLiteral("\\34"));

    applyBand();

    const QString head = QStringLiteral("AT") + ModemInitString;
    if (ModemTyp == 10 || ModemTyp == 20)
        SendeString = QStringLiteral("AT+cnmi=1,0;") + ModemInitString + AT_MID_INIT + AT_ADD_INIT + CR + LF;
    else if (ModemTyp == 15)
        SendeString = joiner.addCmd(joiner.addCmd(head, AT_ADD_INIT), AT_MID_INIT + AT_CR);
    else
        SendeString = joiner.addCmd(joiner.addCmd(head, AT_MID_INIT), AT_ADD_INIT + AT_CR);

    // The first pass leaves the card's network preference alone.
    const int cut = text::inStrB(1, SendeString.toUpper(), QStringLiteral(";_OPSYS="));
    if (FirstRun == 1 && cut > 0)
        SendeString.remove(cut - 1, 11);

    if (FirstRun == 0) {
        Sichernsettings = 1;
        IniFiles::Write_INI();
    }
}

}  // namespace cvl
