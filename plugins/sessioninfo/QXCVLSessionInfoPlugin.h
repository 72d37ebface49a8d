// The last session of the current SIM card: its duration and the bytes it moved.
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QPointer>

#include <memory>

class QLabel;

// The form "cvl_session_info".
class QXCVLSessionInfoWindowController {
public:
    ~QXCVLSessionInfoWindowController();
    QWidget* window();
    QWidget* getMainView();
    void clearFields();
    void setSessionTimeString(const QString& text);
    void setSessionUpString(const QString& text);
    void setSessionDownString(const QString& text);
    void setSessionTotalString(const QString& text);
    void updateUpTitle(const QString& text);
    void updateDownTitle(const QString& text);
    void updateTotalTitle(const QString& text);

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mainView;
    QPointer<QLabel> m_sessionTime, m_sessionUp, m_sessionDown, m_sessionTotal;
    QPointer<QLabel> m_upTitle, m_downTitle, m_totalTitle;
};

class QXCVLSessionInfoPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    QXCVLSessionInfoPlugin();
    ~QXCVLSessionInfoPlugin() override;

    QList<std::uint32_t> getServices() override { return {0}; }
    QString getTitle() override { return QStringLiteral("CVL Last Session Statistics"); }
    std::uint32_t getPluginVersion() override;
    QWidget* getMainWindow() override;
    QWidget* getMainView() override;
    void update() override;

    void updateSessionData();

private:
    std::unique_ptr<QXCVLSessionInfoWindowController> m_sessionInfoWinController;
};
