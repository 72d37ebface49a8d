// What the core's source files share: the shared preferences, the text of a caught error and the
// gate through which the kit's listeners reach the core.
#pragma once

#include "QXCVLManager.h"

#include "core/QXCVLException.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"

#include <QString>

#include <exception>
#include <mutex>

namespace cvl {

struct QXCVLManager::KitGate {
    std::mutex mutex;
    QXCVLManager* core = nullptr;
};

namespace managerhelpers {

inline qxnetworker::QXCVLPreferencesStorage& prefs() { return *qxnetworker::QXCVLPreferencesStorage::getInstance(); }

inline QString describe(const std::exception& e)
{
    if (const auto* named = dynamic_cast<const QXNamedException*>(&e))
        return QString::fromStdString(named->name() + ": " + named->text());
    if (const auto* qx = dynamic_cast<const corvilo::QXException*>(&e))
        return QString::fromStdString(qx->text());
    return QString::fromUtf8(e.what());
}

}  // namespace managerhelpers
}  // namespace cvl
