// Images of the toolbar and of the windows by identifier and module; no images are shipped yet.
#pragma once

#include <QIcon>
#include <QString>

namespace cvl {

class IconLoaderProtocol {
public:
    virtual ~IconLoaderProtocol() = default;
    virtual QIcon imageForIdentifer(const QString& identifier, const QString& module) = 0;
};

class MyIconLoader : public IconLoaderProtocol {
public:
    QIcon imageForIdentifer(const QString&, const QString&) override { return QIcon(); }
};

}  // namespace cvl
