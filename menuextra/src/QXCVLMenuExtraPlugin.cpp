// The menu-bar item as a plug-in of the device observer agent.
#include "QXCVLMenuExtra.h"
#include "QXCVLMenuExtraInterface.h"

#include <QObject>

#include <memory>

class QXCVLMenuExtraPlugin : public QObject, public QXCVLMenuExtraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLMenuExtraInterface_iid)
    Q_INTERFACES(QXCVLMenuExtraInterface)
public:
    bool loadCVLMenuExtra() override { return extra().loadCVLMenuExtra(); }
    void removeCVLMenuExtra() override
    {
        if (m_extra)
            m_extra->removeCVLMenuExtra();
    }
    bool isCVLMenuExtraLoaded() const override { return m_extra && m_extra->isCVLMenuExtraLoaded(); }
    bool isNative() const override { return false; }

private:
    // Made on first use: it reads the connection state at once.
    QXCVLMenuExtra& extra()
    {
        if (!m_extra)
            m_extra = std::make_unique<QXCVLMenuExtra>();
        return *m_extra;
    }
    std::unique_ptr<QXCVLMenuExtra> m_extra;
};

#include "QXCVLMenuExtraPlugin.moc"
