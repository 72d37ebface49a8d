#include "QXCVLStrings.h"

#include "corvilo/strings.h"

namespace cvl {

QString QXCVLStrings::localized(const QString& key, const QString& table)
{
    return corvilo::strings::localized(key, table);
}

void QXCVLStrings::reset() { corvilo::strings::reset(); }

}  // namespace cvl
