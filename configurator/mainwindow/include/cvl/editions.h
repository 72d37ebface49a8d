// The build's edition, the rule that shows and enables the transfer-mode buttons from a device's
// mode list, and the main window's start-up layout.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

namespace cvl {

class Fenster6;

// The hidden window whose title names the build's edition (a build setting, "Belvant" here);
// created on first use, never shown.
QWidget& EditionContainer();

namespace Editions {

inline constexpr std::int32_t kExpertModes = 130974;  // modes 1 to 4 and 7 to 16

// 100 "StandardEdition", 200 "Quenfor Edition", 203 "Halvik Edition", 204 "Belvant",
// 201 "Dorastel Edition", 202 "Fennor Edition" (tested in this order, ignoring case), else 0.
int getEdition();
int editionOfTitle(const QString& title);

// The transfer-mode buttons (ButtonUebertragungsart1 0, 5, 6, 17, 18, 19, where 19 follows mode
// 20) and ButtonExpertenModus from a mode list: visible set V = (mask AND visibleAnd) OR
// visibleOr, enabled set E = (mask AND enabledAnd) OR enabledOr. Elements 17, 18, 19 follow V
// both ways (18 and 19 not at all in edition 204) and E both ways, element 5 follows E; elements
// 0, 5, 6 and the expert button are otherwise only hidden or disabled.
void CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd, std::int32_t visibleOr,
                        std::int32_t enabledAnd, std::int32_t enabledOr);

// The main window's start-up layout: button places, the first CreateSpeedButtons, the GPRS
// caption, the version text and the title. A failure shows "Fehler in Eddition switcher" and
// skips the remaining steps.
void switchTo_3G_EditionSettings();

}  // namespace Editions
}  // namespace cvl
