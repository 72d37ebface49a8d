// The text lookup of the SMS user interface: the English text of a key, or the key itself.
#pragma once

#include <QString>

QString SMSLocalizedString(const QString& key);
