// Phase 2 of the sequencer: the SIM state, the PIN from the store or from the user, the PIN
// command, and the PIN that worked stored back (scrambled) in "HSCSD Info.txt".
#pragma once

#include <QString>

namespace cvl::Enter_Pin {

// The phase handler.
void Check_PIN_Status();
// The SIM state word of Communication::EmpfString into GlobalsAndUtils::PIN_String.
void Get_PIN();
// Shows the PIN dialog modally (again while a confirmed entry is no valid PIN); `count` is unused.
void askUserForPin(int count);
// The automatic-PIN setting changed: copy or clear the session PIN and write the settings file.
void deprecated_Config_AutoPIN();

// The state line before the first "OK" of a reply, without its "+CPIN: " prefix
// ("ERROR" when the reply holds an error). Pure; reads no session field.
QString pinStateWord(const QString& reply);
// A PIN that may go to the SIM: 4 to 8 digits.
bool isValidPin(const QString& pin);

}  // namespace cvl::Enter_Pin
