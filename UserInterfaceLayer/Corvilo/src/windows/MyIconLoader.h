// Images of the toolbars and of the SMS windows by identifier and module: files in the module's
// folder of the application's resources.
#pragma once

#include "device/IconLoaderProtocol.h"

#include <QImage>
#include <QString>

namespace cvl {

class MyIconLoader : public IconLoaderProtocol {
public:
    // <share>/<module>/<file of the identifier>; none for an identifier without a file.
    QImage imageForIdentifer(const QString& identifier, const QString& module) override;
    // The file of an identifier; "" for the search field and for an unknown identifier (logged).
    static QString fileForIdentifier(const QString& identifier);
};

}  // namespace cvl
