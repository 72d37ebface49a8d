// Root's state folders (statistics stores, network preferences, connect scripts), prepared at the
// daemon's start.
#pragma once

#include <QString>
#include <QStringList>

namespace qxnetmgr {

// Makes the folders when they are missing, moves into each empty one what an older installation
// kept in the users' shared folder (only the daemon's own folders and files), and checks them and
// the preferences file. False with the reason when a folder or the preferences file is not the
// daemon's own (owned by its user, closed to writes of others, not a link): the daemon must not
// run with it. `notes` gets a line for each entry moved or left in an older folder.
bool prepareRootStateFolders(QString* reason, QStringList* notes);

}  // namespace qxnetmgr
