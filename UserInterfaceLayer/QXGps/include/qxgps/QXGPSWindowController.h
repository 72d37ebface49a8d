// The GPS window: switches the modem's receiver on and off, shows the provider's position, keeps
// the NMEA log and opens a web map at the position, with a search term or a point of interest.
#pragma once

#include "qxgps/GPSWindow.h"
#include "qxgps/MyTableViewDataSource.h"
#include "qxgps/QXGpsPortSource.h"

#include "corvilo/QXMainThreadGate.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
namespace qxgsm {
class QXGsmKit;
}
class QXListView;
class SearchField;

// Switches the receiver of the current device (the main application's core object).
class GPSEnabler {
public:
    virtual ~GPSEnabler() = default;
    virtual void enableGPS(bool on) = 0;
};

class QXGPSWindowController : public QObject, public MyTableViewOwner {
public:
    // Runs a sheet (a window-modal message box) and answers the button clicked, or null.
    using SheetRunner = std::function<QAbstractButton*(QMessageBox& sheet)>;
    // Asks for the path to save the log to, proposing a file name; empty for Cancel.
    using SavePathProvider = std::function<QString(QWidget* window, const QString& proposedName)>;
    using UrlOpener = std::function<void(const QUrl& url)>;

    // Makes the process's data provider on `ports` when there is none yet.
    explicit QXGPSWindowController(std::shared_ptr<const QXGpsPortSource> ports, qxgsm::QXGsmKit& kit,
                                   corvilo::Clock& clock = corvilo::Clock::system(),
                                   QXNotificationCenter& center = QXNotificationCenter::defaultCenter(),
                                   QXMainThreadGate& gate = QXMainThreadGate::instance());
    ~QXGPSWindowController() override;

    void setGPSEnabler(GPSEnabler* enabler) { m_gpsEnabler = enabler; }
    GPSEnabler* gpsEnabler() const { return m_gpsEnabler; }
    virtual bool hasGPSDevice() const;
    virtual void showGPSWindowFor(uint32_t deviceNumber, const QString& bsdName, QWidget* mainWindow, bool textured);

    // The window, loaded on first use.
    GPSWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // Actions.
    void toggleGPS();
    void startGPS();
    void stopGPS();
    void setGPSLabel(bool on);
    void onReleaseGPSPort();
    void switchDisplayUnit();
    void changeURL();
    void onChangeCloseGPSSetting();
    void mapCurrentPosition();
    void searchAtCurrentPosition();
    void searchByCategory();
    void searchByTerm();
    void tableRowDoubleClicked(bool alternate);
    void onSearchTabButton1();
    void onSearchTabButton2();
    void onEditSearchTerm();
    void onDeleteSearchTerm();
    void onSaveSearchTerm();
    void onResetSearchCategories();
    void onSaveLog();
    void onClearLog();
    void closeGPS() { close(); }
    void close();
    bool windowShouldClose();

    // Display.
    void updateWindow(const QVariantMap& values);
    void updateGPSLog(const QString& line);
    void updateMetrics();
    void updateControlsState(bool positionAvailable);
    void updateControlsWithLastState() override;
    void updateSearchTabButtons();
    void updateSearchTermFramTable() override;
    void dataSourceHasBeenModified(MyTableViewDataSource* source) override;
    // Degrees, minutes, seconds and hundredths of a positive angle, after the orientation.
    static QString decimalToDegrees(double value, const QString& orientation);
    // Places a window not yet shown centred over its owner, whole on the owner's screen.
    static void centreOver(QWidget* window, QWidget* owner);
    // The map position: the current fix, else the stored one; false when there is none.
    bool getValueForLongitude(float* longitude, float* latitude) const;
    void searchWith(const QString& query);

    // State seen by the window's owner and by tests.
    bool gpsActive() const { return m_gpsActive; }
    bool state() const { return m_state; }
    uint32_t lineCount() const { return m_lineCount; }
    int deviceID() const { return m_deviceID; }
    QString portName() const { return m_portName; }
    bool editingSearchTerm() const { return m_editingSearchTerm; }
    int numerOfEditingRow() const { return m_numerOfEditingRow; }
    const QVariantMap& lastGPSValues() const { return m_lastGPSValues; }
    MyTableViewDataSource* dataSource() const { return m_dataSource.get(); }
    QXListView* gpsLogView() const { return m_gpsLogView; }

    void setSheetRunner(SheetRunner runner) { m_sheetRunner = std::move(runner); }
    void setSavePathProvider(SavePathProvider provider) { m_savePathProvider = std::move(provider); }
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

private:
    void loadWindow();
    void awakeFromNib();
    void initWindow();
    void connectControls();
    void onCloseWindow();
    void openUrlText(const QByteArray& encoded);
    // 1 for the default button, 0 for the alternate, -1 for the other.
    int runSheet(const QString& title, const QString& text, const QString& defaultButton,
                 const QString& alternateButton, const QString& otherButton, bool alert = false);
    void controlTextDidChange(const QVariantMap& userInfo);
    void tabChanged(int index);
    void tableViewSelectionDidChange();
    int selectedRow() const;
    void selectRow(int row);
    void deselectAll();

    std::shared_ptr<const QXGpsPortSource> m_ports;
    qxgsm::QXGsmKit& m_kit;
    QXNotificationCenter& m_center;
    QXMainThreadGate& m_gate;

    GPSEnabler* m_gpsEnabler = nullptr;
    QPointer<GPSWindow> m_window;
    QPointer<QWidget> m_parentWindow;

    QTabWidget* m_tabView = nullptr;
    QGroupBox* m_positionBox = nullptr;
    QLineEdit *m_latitude = nullptr, *m_longitude = nullptr, *m_altitude = nullptr, *m_comPort = nullptr,
              *m_gpsMode = nullptr, *m_gpsStatus = nullptr, *m_gpsTime = nullptr, *m_speed = nullptr;
    QLabel *m_labelSpeed = nullptr, *m_labelAltitude = nullptr;
    QPushButton* m_gpsToggleOnOff = nullptr;
    QCheckBox* m_releaseGPSPort = nullptr;
    QPushButton *m_mapCurrentPosition = nullptr, *m_searchMap = nullptr, *m_deleteSearchTerm = nullptr,
                *m_searchTabButton1 = nullptr, *m_searchTabButton2 = nullptr, *m_resetSearchCategories = nullptr,
                *m_saveButton = nullptr, *m_clearButton = nullptr, *m_closeWindow = nullptr;
    QLineEdit* m_urlForMapping = nullptr;
    QButtonGroup* m_displayUnit = nullptr;
    QCheckBox* m_changeGPSCloseSetting = nullptr;
    QTableView* m_searchCriteria = nullptr;
    SearchField* m_searchTerm = nullptr;
    QPlainTextEdit* m_gpsLog = nullptr;
    QXListView* m_gpsLogView = nullptr;
    std::unique_ptr<MyTableViewDataSource> m_dataSource;

    uint32_t m_lineCount = 0;
    int m_deviceID = -1;
    QString m_portName;
    bool m_gpsActive = false;
    bool m_state = false;
    QVariantMap m_lastGPSValues;
    bool m_editingSearchTerm = false;
    int m_numerOfEditingRow = -1;
    int m_currentTab = 0;
    int m_rowBeforeReset = -1;
    bool m_observing = false;

    SheetRunner m_sheetRunner;
    SavePathProvider m_savePathProvider;
    UrlOpener m_urlOpener;
};
