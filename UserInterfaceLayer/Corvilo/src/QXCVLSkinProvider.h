// Sets up the main window's look for the edition's skin; no skins are shipped yet.
#pragma once

namespace cvl {

class QXCVLController;

class QXCVLSkinProvider {
public:
    virtual ~QXCVLSkinProvider() = default;
    static QXCVLSkinProvider& defaultProvider();
    virtual void setupSkin(QXCVLController* /*controller*/) {}
};

}  // namespace cvl
