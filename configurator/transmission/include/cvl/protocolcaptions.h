// The transfer-mode buttons and the protocol caption of the main window, and the technology
// caption of the packet modes.
#pragma once

#include <QString>

namespace cvl {

namespace GlobalsAndUtils {

// The technology caption: the words of the device's technologies (GSM_Typ) from the highest down,
// joined by "/", and " (max. <speed>)" with the speed of the highest (the slot text for plain
// GPRS; nothing when that is empty). The EDGE and HSDPA speeds come from the device object
// (NilObjectException without one).
QString build_protocol_string(const QString& slotText);
// The EDGE speed of the current device object by its device code and multislot class;
// NilObjectException without a device object.
QString GUI_SetEdgeSpeed_new();

// Selects the button of the chosen mode (EinstellungHSCSDUebertragungsart) and enables it; the
// modes without a button of their own select ButtonExpertenModus.
void Config_Uebertragungsart();
// The captions of the packet-mode buttons 17, 18 and 19 for the device, the chosen mode marked,
// then 18 and 19 hidden.
void Config_Fenster();

}  // namespace GlobalsAndUtils

namespace DialupNetwork {

// Built in cvl_transmission_display.
// Shows GlobalsAndUtils::Anzeige (whatever `caption` says) in StaticTextProtokoll; during the
// first pass shows the signal step's busy indicator when the device answers the signal query,
// afterwards re-applies the transfer-mode buttons from `modeList`.
void setProtokoll(const QString& caption, const QString& modeList);

}  // namespace DialupNetwork
}  // namespace cvl
