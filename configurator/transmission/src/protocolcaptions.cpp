#include "cvl/protocolcaptions.h"

#include "cvl/enginehooks.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <array>
#include <memory>

namespace cvl {

namespace {

const QString kModeButtons = QStringLiteral("ButtonUebertragungsart1");

const klPhone& currentPhone(const char* who)
{
    const std::shared_ptr<klPhone>& phone = Devices().mPhone;
    if (!phone)
        throw NilObjectException(std::string(who) + " without a device object");
    return *phone;
}

QString hsdpaSpeed(int maxKbps)
{
    switch (maxKbps) {
    case 3600: return QStringLiteral("3600 Kbps");
    case 7200: return QStringLiteral("7200 Kbps");
    default: return QStringLiteral("1800 Kbps");
    }
}

}  // namespace

QString GlobalsAndUtils::GUI_SetEdgeSpeed_new()
{
    const klPhone& phone = currentPhone("GUI_SetEdgeSpeed_new");
    if (phone.mModemID == 1802 || phone.mModemID == 1801)
        return QStringLiteral("214.4 Kbps (4+1)");
    if (phone.mModemID == 2903)
        return QStringLiteral("236.8 Kbps");
    if (phone.edge_class == 10)
        return QStringLiteral("236 Kbps");
    if (phone.edge_class == 12)
        return QStringLiteral("384 Kbps");
    return QStringLiteral("160 Kbps");
}

QString GlobalsAndUtils::build_protocol_string(const QString& slotText)
{
    using text::contains;
    struct Rung {
        const char* word;
        bool present;
    };
    // Lowest first; rung 0 is always there.
    const std::array<Rung, 5> ladder{{
        {"GPRS", true},
        {"EDGE", contains(GSM_Typ, QStringLiteral("EDGE"))},
        {"UMTS", contains(GSM_Typ, QStringLiteral("UMTS"))},
        {"HSDPA", contains(GSM_Typ, QStringLiteral("HSDPA"))},
        {"HSPA", contains(GSM_Typ, QStringLiteral("HSPA"))},
    }};
    QString words;
    int top = -1;
    for (int i = int(ladder.size()) - 1; i >= 0; --i) {
        if (!ladder[size_t(i)].present)
            continue;
        if (top < 0)
            top = i;
        if (!words.isEmpty())
            words += u'/';
        words += QLatin1String(ladder[size_t(i)].word);
    }
    QString speed;
    switch (top) {
    case 0: speed = slotText; break;
    case 1: speed = GUI_SetEdgeSpeed_new(); break;
    case 2: speed = QStringLiteral("384 Kbps"); break;
    case 3: speed = hsdpaSpeed(currentPhone("build_protocol_string").mModemMaxHSDPASpeed); break;
    default: speed = QStringLiteral("7200 Kbps"); break;
    }
    if (speed.isEmpty())
        return words;
    return words + QStringLiteral(" (max. ") + speed + u')';
}

void GlobalsAndUtils::Config_Uebertragungsart()
{
    Fenster6& window = MainWindow();
    const int mode = EinstellungHSCSDUebertragungsart;
    switch (mode) {
    case 0:
    case 5:
    case 6:
    case 17:
    case 18:
    case 19: {
        Control& button = window.control(kModeButtons, mode);
        button.setValue(1);
        button.setEnabled(true);
        break;
    }
    default: window.control(QStringLiteral("ButtonExpertenModus")).setValue(1); break;
    }
}

void GlobalsAndUtils::Config_Fenster()
{
    using namespace text;
    Fenster6& window = MainWindow();
    QString slot;
    switch (ModemTyp) {
    case 6: slot = QStringLiteral("3+1"); break;
    case 10:
    case 5:
    case 21: slot = QStringLiteral("4+2"); break;
    default: break;
    }
    Control& gprs = window.control(kModeButtons, 17);
    Control& only3g = window.control(kModeButtons, 18);
    Control& only2g = window.control(kModeButtons, 19);
    gprs.setText(build_protocol_string(slot));

    const bool umts = contains(GSM_Typ, QStringLiteral("UMTS"));
    if (umts && contains(GSM_Typ, QStringLiteral("HSDPA")))
        only3g.setText(texte(801));
    else if (umts && contains(GSM_Typ, QStringLiteral("HSPA")))
        only3g.setText(replaceAll(texte(801), QStringLiteral("HSDPA"), QStringLiteral("HSPA")));

    const QString edge = QStringLiteral("EDGE");
    if (contains(GSM_Typ, edge) && contains(gprs.Text(), edge) && !contains(only2g.Text(), edge)) {
        const QString caption = only2g.Text();
        const int at = inStr(caption, QStringLiteral("GPRS"));
        // A caption without "GPRS" gets the word in front.
        const int cut = at > 0 ? at - 1 : 0;
        only2g.setText(left(caption, cut) + QStringLiteral("EDGE/") + mid(caption, cut + 1));
    }

    Config_Uebertragungsart();
    window.Refresh();
    only3g.setVisible(false);
    only2g.setVisible(false);
}

}  // namespace cvl
