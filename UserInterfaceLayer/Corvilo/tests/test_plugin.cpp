// A plug-in for the host's tests. Its file name carries what it is:
// "<anything>-<uuid suffix>-o<order>-s<service>-w<view width>.so", for example
// "a-000000000001-o2-s3-w100.so". Every message it receives is recorded in the process-wide log.
#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QPointer>
#include <QWidget>
#include <QtPlugin>

#include <dlfcn.h>

namespace {

// Asks the dynamic linker which shared object holds this very function, which gives the plug-in's
// own file. An empty result matches no pattern, so the constructor then keeps the defaults.
QString ownFileName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFileName), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    return QString();
}

}  // namespace

class TestHostPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    TestHostPlugin()
    {
        const QString name = ownFileName();
        // "a-000000000001-o2-s3-w100.so" gives the UUID 00000000-0000-4000-8000-000000000001,
        // order 2, service 3 and width 100. The suffix needs exactly twelve digits, with hex
        // letters in upper case; without a match, service and width stay 0.
        const QRegularExpression re(QStringLiteral("-([0-9A-F]{12})-o(\\d+)-s(\\d+)-w(\\d+)"));
        const auto m = re.match(name);
        if (m.hasMatch()) {
            setUUID(QUuid(QStringLiteral("00000000-0000-4000-8000-") + m.captured(1)));
            setOrder(m.captured(2).toUInt());
            m_service = m.captured(3).toUInt();
            m_width = m.captured(4).toInt();
        }
        QObject::setObjectName(name);
    }
    // The QPointer is null if a parent widget has already deleted the view, so it is not deleted
    // twice.
    ~TestHostPlugin() override { delete m_view.data(); }

    QList<std::uint32_t> getServices() override { return {m_service}; }
    // Width 0 stands for a plug-in without a view. Otherwise the first call makes the view and
    // later calls return the same one, unless it was destroyed in between.
    QWidget* getMainView() override
    {
        if (m_width == 0)
            return nullptr;
        if (!m_view) {
            m_view = new QWidget;
            m_view->setObjectName(objectName());
            m_view->resize(m_width, 40);
        }
        return m_view;
    }
    void update() override { record(QStringLiteral("update")); }
    void stop() override { record(QStringLiteral("stop")); }
    void statusWillChange(std::uint32_t type, QObject* sender) override
    {
        // Type 3 without a sender is logged as "will 3 -", after the file name that record() puts
        // in front.
        record(QStringLiteral("will %1 %2").arg(type).arg(sender ? sender->objectName() : QStringLiteral("-")));
    }
    void statusDidChange(std::uint32_t type, QObject* sender) override
    {
        record(QStringLiteral("did %1 %2").arg(type).arg(sender ? sender->objectName() : QStringLiteral("-")));
    }

private:
    void record(const QString& what)
    {
        // The log is a dynamic property of the application object, shared with the test.
        QObject* app = QCoreApplication::instance();
        // The property hands out a copy of the list, so the longer list has to be stored back.
        QStringList log = app->property("pluginLog").toStringList();
        log << objectName() + QLatin1Char(' ') + what;
        app->setProperty("pluginLog", log);
    }

    std::uint32_t m_service = 0;
    int m_width = 0;
    QPointer<QWidget> m_view;
};

#include "test_plugin.moc"
