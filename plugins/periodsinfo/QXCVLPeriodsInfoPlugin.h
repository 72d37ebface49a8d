// The billing periods: connected time and bytes of the current and the previous billing period.
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"
#include "QXNetWorker/QXNetWorker.h"

#include "corvilo/clock.h"

#include <QPointer>

#include <memory>

class QLabel;

// The form "cvl_periods_info".
class QXCVLPeriodsWindowController {
public:
    ~QXCVLPeriodsWindowController();
    QWidget* window();
    QWidget* getMainView();
    void clearFields();
    // period 0: the current one, otherwise the previous one.
    void setTimeString(int period, const QString& text);
    void setUpString(int period, const QString& text);
    void setDownString(int period, const QString& text);
    void setTotalString(int period, const QString& text);
    // The previous period's column heading, shown while such a period exists.
    void setPreviousPeriodShown(bool shown);

private:
    struct Fields {
        QPointer<QLabel> time, up, down, total, upTitle, downTitle, totalTitle;
    };
    Fields& fields(int period) { return period == 0 ? m_current : m_last; }
    // Both periods' titles of a row share its first cell: the previous period's is drawn only
    // while the current one's is hidden, so the row's name never shows twice over itself.
    void drawOneTitlePerRow();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mainView;
    QPointer<QLabel> m_periodTitle;
    QPointer<QLabel> m_lastTitle;
    Fields m_current, m_last;
};

class QXCVLPeriodsInfoPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    QXCVLPeriodsInfoPlugin();
    ~QXCVLPeriodsInfoPlugin() override;

    QList<std::uint32_t> getServices() override { return {0}; }
    QString getTitle() override { return QStringLiteral("CVL Periods Statistics"); }
    std::uint32_t getPluginVersion() override;
    QWidget* getMainWindow() override;
    QWidget* getMainView() override;
    void update() override;
    void statusDidChange(std::uint32_t status, QObject* sender) override;

    void updatePeriodsData();
    void updateCurrentPeriod();
    void startStatsUpdate();
    void stopStatsUpdate();

    Q_INVOKABLE void setClock(quintptr clock);
    Q_INVOKABLE bool isRefreshing() const { return m_updateStatsTimer != nullptr; }
    // The bounds of the last update: current start and end, previous start and end.
    Q_INVOKABLE QList<double> bounds() const;

private:
    void updateWithData(QXNetDataRef data, int period);
    // Reads the current period's figures of the device (the whole history up to its end without a start) and
    // shows them.
    void showCurrentPeriod(const char* device, const char* tags);

    std::unique_ptr<QXCVLPeriodsWindowController> m_periodsWindowController;
    std::unique_ptr<corvilo::Timer> m_updateStatsTimer;
    double m_currentStartInterval = 0;
    double m_currentEndInterval = 0;
    double m_lastStartInterval = 0;
    double m_lastEndInterval = 0;
};
