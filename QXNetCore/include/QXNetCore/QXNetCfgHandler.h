// Receiver of the network configuration's change events (the daemon implements it).
#pragma once

class QXIfNet;

class QXNetCfgHandler {
public:
    virtual ~QXNetCfgHandler() = default;
    // The applied setup changed ("Setup:/Network/Global/IPv4").
    virtual void fireConfigChanged() = 0;
    // The global IPv4 state changed ("State:/Network/Global/IPv4"). The reference is always null.
    virtual void fireIfChanged(QXIfNet** interfaceRef) = 0;
    // An interface or service state changed. The reference is always null.
    virtual void fireIfStatusChanged(QXIfNet** interfaceRef) = 0;
};
