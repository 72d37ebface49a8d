// The signal-info plug-in: follows the application's network-information and mailbox-state
// notifications, shows operator, technology, signal bars, a roaming and a mailbox icon, and tells
// the host that network information was taken (3) and that the update ended (4).
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include "corvilo/clock.h"

#include <QPixmap>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QLabel;
class QXBox;
class QXLevelIndicator;

class QXCVLSignalInfoWindowControllerBase {
public:
    virtual ~QXCVLSignalInfoWindowControllerBase();
    QWidget* window();
    QWidget* getMainView();

protected:
    QPointer<QWidget> m_window;
    QPointer<QWidget> mainView;
    QPointer<QLabel> providerTextField;
    QPointer<QLabel> protocolTextField;
    QPointer<QXLevelIndicator> signalProgress;
    QPointer<QXBox> contentBox;
    QPointer<QLabel> networkImage;
    QPointer<QLabel> deviceImage;
    QPointer<QLabel> mailImage;

    virtual void windowDidLoad() {}
};

// The form "cvlsignalinfo".
class QXCVLSignalInfoWindowController : public QXCVLSignalInfoWindowControllerBase {
public:
    void setNetwork(const QString& name);
    void setProtocol(const QString& text);
    void updateSignalProgress(double percent);
    void setImageOfNetwork(const QPixmap& image);
    void setImageOfDevice(const QPixmap& image);
    void setImageOfMail(const QPixmap& image);
    void setEnabledFields(bool) {}

protected:
    void windowDidLoad() override;

private:
    void updateTooltip();
};

class QXCVLSignalInfoPlugin;

class QXCVLSignalInfoController : public QObject {
    Q_OBJECT
public:
    static QXCVLSignalInfoController* getInstance();

    void setPluginRef(QXCVLSignalInfoPlugin* plugin) { m_plugin = plugin; }
    QXCVLSignalInfoWindowController* getPlugInWindowController();

    void updateSignalInfo() {}
    void enablePluginFields() { m_getInfoOperationID = 0; }
    void disablePluginFields() { m_getInfoOperationID = 0; }
    void stateChangedWith(std::uint32_t status);
    void clear();
    void stop();
    static bool isNetworkSameCountry(const QString& network, const QString& other);
    void setOperationID(std::uint64_t id) { m_getInfoOperationID = id; }
    std::uint64_t getOperationID() const { return m_getInfoOperationID; }
    bool isFlashing() const { return m_flashTimer != nullptr; }

    void doUpdateNetworkInfoFrom(const QVariantMap& info);
    void mailBoxState(const QString& state);

private:
    QXCVLSignalInfoController();
    void startTimer();
    void stopTimer();
    void updateMailboxImage();

    QXCVLSignalInfoPlugin* m_plugin = nullptr;
    std::unique_ptr<QXCVLSignalInfoWindowController> m_mainWindowController;
    std::uint64_t m_getInfoOperationID = 0;
    std::unique_ptr<corvilo::Timer> m_flashTimer;
    bool m_state = false;
    QPixmap m_mailboxImage;
};

class QXCVLSignalInfoPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    static constexpr const char kUUID[] = "F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54";
    static constexpr std::uint32_t kService = 3;

    QXCVLSignalInfoPlugin();
    ~QXCVLSignalInfoPlugin() override;

    QList<std::uint32_t> getServices() override { return {kService}; }
    QString getTitle() override { return QStringLiteral("CVL Signal Info"); }
    std::uint32_t getPluginVersion() override;
    QWidget* getMainWindow() override;
    QWidget* getMainView() override;
    void update() override;
    void enable() override;
    void disable() override;
    void stop() override;
    void statusWillChange(std::uint32_t status, QObject* sender) override;
    void statusDidChange(std::uint32_t status, QObject* sender) override;

    Q_INVOKABLE bool isStarted() const { return m_started; }
    Q_INVOKABLE void setClock(quintptr clock);
    Q_INVOKABLE bool isFlashing() const;

private:
    bool m_started = false;
};
