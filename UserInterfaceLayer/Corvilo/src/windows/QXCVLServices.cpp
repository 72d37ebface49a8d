// The process-wide instances of the collaborators that are not built yet.
#include "QXCVLMenuManager.h"
#include "QXCVLSkinProvider.h"

namespace cvl {
namespace {

QXCVLMenuManager*& menuManagerSlot()
{
    static QXCVLMenuManager* replaced = nullptr;
    return replaced;
}

}  // namespace

QXCVLMenuManager& QXCVLMenuManager::getInstance()
{
    static QXCVLMenuManager builtIn;
    return menuManagerSlot() ? *menuManagerSlot() : builtIn;
}

void QXCVLMenuManager::setInstance(QXCVLMenuManager* manager) { menuManagerSlot() = manager; }

QXCVLSkinProvider& QXCVLSkinProvider::defaultProvider()
{
    static QXCVLSkinProvider provider;
    return provider;
}

}  // namespace cvl
