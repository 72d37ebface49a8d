// The application's service to the programs around it, on the session bus (interface
// org.corvilo.QXCVLExternalCommProtocol at /org/corvilo/QXCVLProfileModulName_sorvelat).
// invokeProcess and invokeConfiguration join with the connect topic.
#pragma once

#include <QObject>

namespace cvl {

class QXCVLManager;

class QXCVLExternalCommService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.QXCVLExternalCommProtocol")
public:
    explicit QXCVLExternalCommService(QXCVLManager& core) : m_core(core) {}

public Q_SLOTS:
    bool cvlIsBusy();
    bool cvlIsReadyForInvocation();

private:
    QXCVLManager& m_core;
};

}  // namespace cvl
