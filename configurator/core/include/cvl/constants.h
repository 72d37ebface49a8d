// The text constants and folders of the session record, and the application-support step.
#pragma once

#include <QString>

namespace cvl {

namespace DialupNetwork {
// Assigns every text constant of the session record; a second call assigns them again
// (the identification commands go back to their "+C" forms).
void Make_Shortcuts();
}  // namespace DialupNetwork

namespace GlobalsAndUtils {

// Forms the three folder fields, each ending with "/": Ordner_Resources is `resources`
// (the shipped resources by default), Ordner_Bundle its parent, Ordner_Specific its "Specific"
// folder.
void setFolders(const QString& resources = {});
// Points Ordner_Specific at the private copy of the resources in the application-support root.
void useSpecificFolderOfPrivateCopy();

// Makes sure App().appPreferences exists; when it cannot be made, tells the user, sets the exit
// status -100 and quits.
void Make_Ordner_Tessaro_Support();

}  // namespace GlobalsAndUtils
}  // namespace cvl
