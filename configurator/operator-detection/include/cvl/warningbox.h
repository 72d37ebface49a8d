// The warning of the manual settings fallback: a modal message box with the caution icon.
#pragma once

#include <QString>

namespace cvl::differFunktions {

// Buttons "ActionButton" (text 1008, answer 1), "AlternateButton" (text 366, answer 2) and, with
// buttonCount 3, "CancelButton" (text 1009, answer 3); a box closed otherwise answers 1. Needs a
// running QApplication.
int myWarningBoxChooseNetwork(const QString& message, int buttonCount);

}  // namespace cvl::differFunktions
