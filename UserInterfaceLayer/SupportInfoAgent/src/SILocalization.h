// The agent's text table: English texts (or keys) to the user's language. A text without a
// translation shows itself; reports always store the English keys.
#pragma once

#include <QString>

// The folder of the agent's shipped files: <shareDir>/SupportInfoAgent.
QString SIResourcesDir();
QString SILocalizedString(const QString& key);
