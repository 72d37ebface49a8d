// A plug-in as an info plug-in is built: its root object derives from the plug-in base.
#include "QXNetWorker/QXCVLAbstractPlugin.h"

class TestInfoPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    TestInfoPlugin()
    {
        setOrder(3);
        setUUID(QUuid(QStringLiteral("{6f1c2d3e-0000-4000-8000-00000000abcd}")));
    }
    QList<std::uint32_t> getServices() override { return {1, 4}; }
    QString getTitle() override { return QStringLiteral("Test info"); }
    void statusDidChange(std::uint32_t operationType, QObject*) override { setProperty(QStringLiteral("last"), operationType); }
};

#include "test_plugin.moc"
