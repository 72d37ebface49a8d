/*
 * Runs the GPS window: it switches the receiver, shows the position, keeps the log, opens map
 * pages and edits a list of search terms. The window is built on first use, and loadWindow must
 * fill the widget pointers before observers, signal connections and initial state are set up.
 * Position data arrives as notification dictionaries, passes through m_gate and ends in
 * updateWindow, which draws it and stores the last fix in the user defaults. The enabled state of
 * the controls is worked out in updateControlsState from m_gpsActive, the release switch, the
 * selected row and the editing flag, so changes to these are followed by a refresh.
 */
#include "qxgps/QXGPSWindowController.h"

#include "qxgps/QXGPSDataProvider.h"
#include "qxgps/QXGpsNotifications.h"
#include "qxgps/QXListView.h"
#include "qxgps/SearchField.h"

#include "QXGpsTexts.h"
#include "ui_qxgsm_gps.h"

#include <QXGsmKit/QXGsmKit.h>
#include <corvilo/userdefaults.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableView>

#include <cctype>
#include <cmath>
#include <limits>

namespace {

// 0 stands for metric units and other values for imperial ones; the button ids of the unit group
// are the same numbers.
const QString kDisplayMetrics = QStringLiteral("DisplayMetrics");
// The value 1 stops the receiver when the window closes and when another device is shown.
const QString kGPSCloseSetting = QStringLiteral("GPSCloseSetting");
const QString kUrlForMapping = QStringLiteral("UrlForMapping");
const QString kLastValidPosition = QStringLiteral("LastValidPosition");
// The GGA keys are used both in the incoming dictionaries and, except for the quality, in the map
// stored under LastValidPosition.
const QString kLatitude = QStringLiteral("GGALatitude");
const QString kLongitude = QStringLiteral("GGALongitude");
const QString kAltitude = QStringLiteral("GGAAltitude");
const QString kQuality = QStringLiteral("GGAGPSQuality");

int defaultsInt(const QString& key)
{
    // A QVariant without a usable number converts to 0, which reads as metric units and as no stop
    // at closing.
    return corvilo::UserDefaults::value(key).toInt();
}

void storeDefault(const QString& key, const QVariant& value)
{
    // A failed store is only logged; the window carries on and later reads give whatever the
    // defaults hold.
    if (!corvilo::UserDefaults::setValue(key, value))
        qWarning("QXGPSWindowController: the user default %s cannot be stored", qPrintable(key));
}

QVariantMap storedPosition()
{
    return corvilo::UserDefaults::value(kLastValidPosition).toMap();
}

// A number of the dictionaries (a number or a numeric text).
double number(const QVariant& v)
{
    return v.toDouble();
}

bool hasFix(const QVariantMap& d)
{
    // The quality is compared as text, so the number 0 and the text "0" both mean no fix. An empty
    // dictionary has no fix either, which is why callers pass {} to clear the live values.
    return d.contains(kQuality) && d.value(kQuality).toString() != QLatin1String("0");
}

void setPlainText(QWidget* w, const QString& text)
{
    // Null and other widget types fail both casts and are left alone.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
}

// Undoes the %XX escapes of a text; a "%" not followed by two hex digits stays as it is.
QByteArray withoutPercentEscapes(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied unchanged. The casts
        // are needed because isxdigit takes no negative values, which bytes of UTF-8 can be where
        // char is signed.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // "%2F" becomes "/". The result is not scanned again: "%2541" gives "%41", not "A".
            out.append(static_cast<char>(QByteArray::fromHex(text.mid(i + 1, 2)).at(0)));
            i += 2;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

}  // namespace

QXGPSWindowController::QXGPSWindowController(std::shared_ptr<const QXGpsPortSource> ports, qxgsm::QXGsmKit& kit,
                                             corvilo::Clock& clock, QXNotificationCenter& center,
                                             QXMainThreadGate& gate)
    : m_ports(std::move(ports)), m_kit(kit), m_center(center), m_gate(gate)
{
    // m_ports is passed on because the parameter was already moved from in the initialiser list.
    if (!gpsDataProvider)
        gpsDataProvider = new QXGPSDataProvider(m_ports, clock, center, gate);
    // Sheets, the file dialog and the browser are reached through stored functions, which
    // runSheet, onSaveLog and openUrlText call. This one blocks until the sheet is answered and
    // returns the button, which runSheet compares by pointer.
    m_sheetRunner = [](QMessageBox& sheet) {
        sheet.exec();
        return sheet.clickedButton();
    };
    m_savePathProvider = [](QWidget* window, const QString& proposed) {
        return QFileDialog::getSaveFileName(window, QString(), proposed);
    };
    m_urlOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QXGPSWindowController::~QXGPSWindowController()
{
    // The observer callbacks hold this object's address, so they have to go before it does.
    // Deleting the window is harmless if it was never loaded, as the pointer is then null.
    m_center.removeObserver(this);
    delete m_window.data();
}

bool QXGPSWindowController::hasGPSDevice() const
{
    return gpsDataProvider && gpsDataProvider->hasGPS();
}

void QXGPSWindowController::showGPSWindowFor(uint32_t deviceNumber, const QString& bsdName, QWidget* mainWindow,
                                             bool textured)
{
    // This has to come before window(), which may construct the window.
    GPSWindow::setUseTexturedWindow(textured);
    if (static_cast<int>(deviceNumber) != m_deviceID) {
        m_deviceID = static_cast<int>(deviceNumber);
        m_portName = bsdName;
        // The window may not be loaded yet at this point; stopGPS checks its widgets for that
        // reason.
        if (defaultsInt(kGPSCloseSetting) == 1)
            stopGPS();
    }
    m_parentWindow = mainWindow;
    GPSWindow* w = window();
    // Runs at each call, also for a window already open, so an unfinished edit, the selection and
    // the release switch are reset. On the first call loadWindow has run it already; its one-time
    // parts are guarded.
    initWindow();
    // A window already on screen stays where the user put it.
    if (!w->isVisible())
        centreOver(w, mainWindow);
    w->show();
    w->raise();
    w->activateWindow();
}

void QXGPSWindowController::centreOver(QWidget* window, QWidget* owner)
{
    if (!owner)
        return;
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(owner->frameGeometry().center());
    // Whole on the owner's screen.
    if (QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919 a window
        // 600 wide may start at 0 to 1320. The inner max keeps the upper bound from falling below
        // the lower, which std::clamp requires; a window too wide for the screen is aligned to its
        // left edge.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}

GPSWindow* QXGPSWindowController::window()
{
    // A null m_window is the sign that the window must be built, so callers that must not build it
    // test m_window directly.
    if (!m_window)
        loadWindow();
    return m_window;
}

void QXGPSWindowController::loadWindow()
{
    m_window = new GPSWindow;
    Ui::qxgsm_gps ui;
    ui.setupUi(m_window);
    m_window->setObjectName(QStringLiteral("qxgsm_gps"));
    // The ui object lives only during this method, so the pointers are copied out. The widgets
    // themselves belong to the window.
    m_tabView = ui.tabView;
    m_positionBox = ui.positionBox;
    m_latitude = ui.latitude;
    m_longitude = ui.longitude;
    m_altitude = ui.altitude;
    m_comPort = ui.comPort;
    m_gpsMode = ui.gpsMode;
    m_gpsStatus = ui.gpsStatus;
    m_gpsTime = ui.gpsTime;
    m_speed = ui.speed;
    m_labelSpeed = ui.labelSpeed;
    m_labelAltitude = ui.labelAltitude;
    m_gpsToggleOnOff = ui.gpsToggleOnOff;
    m_releaseGPSPort = ui.releaseGPSPort;
    m_mapCurrentPosition = ui.mapCurrentPosition;
    m_searchMap = ui.searchMap;
    m_deleteSearchTerm = ui.deleteSearchTerm;
    m_searchTabButton1 = ui.searchTabButton1;
    m_searchTabButton2 = ui.searchTabButton2;
    m_resetSearchCategories = ui.resetSearchCategories;
    m_saveButton = ui.saveButton;
    m_clearButton = ui.clearButton;
    m_closeWindow = ui.closeWindow;
    m_urlForMapping = ui.urlForMapping;
    m_changeGPSCloseSetting = ui.changeGPSCloseSetting;
    m_searchCriteria = ui.searchCriteria;
    m_searchTerm = ui.searchTerm;
    m_gpsLog = ui.gpsLog;
    m_displayUnit = new QButtonGroup(ui.displayUnit);
    m_displayUnit->setObjectName(QStringLiteral("displayUnitCells"));
    // The ids 0 and 1 are the values switchDisplayUnit stores, so they must not be changed on
    // their own.
    m_displayUnit->addButton(ui.displayUnitMetric, 0);
    m_displayUnit->addButton(ui.displayUnitImperial, 1);
    // The receiver button is handled through its toggled signal, which a button that is not
    // checkable does not send.
    m_gpsToggleOnOff->setCheckable(true);

    m_searchCriteria->horizontalHeader()->hide();
    m_searchCriteria->horizontalHeader()->setStretchLastSection(true);
    m_searchCriteria->verticalHeader()->hide();
    m_searchCriteria->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_searchCriteria->setSelectionMode(QAbstractItemView::SingleSelection);
    m_searchCriteria->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Installs the question asked before closing; close() removes it for a moment to avoid asking
    // twice.
    m_window->setShouldClose([this] { return windowShouldClose(); });
    // The order matters: these calls use the widget pointers set above, and initWindow blocks the
    // signals of the switches it sets, so filling them does not trigger the handlers just
    // connected.
    awakeFromNib();
    connectControls();
    initWindow();
}

void QXGPSWindowController::awakeFromNib()
{
    // Observers are registered once per controller. A second registration would handle each
    // notification twice if the window were loaded again.
    if (!m_observing) {
        m_observing = true;
        m_center.addObserver(this, QXGPSData, nullptr, [this](const QXNotification& n) {
            // The dictionary is copied into the closure, which can then outlive the notification.
            const QVariantMap values = n.userInfo;
            m_gate.perform(this, [this, values] {
                // Data is dropped while the window is hidden, so neither m_lastGPSValues nor the
                // stored position moves on during that time.
                if (m_window && m_window->isVisible())
                    updateWindow(values);
            }, false);
        });
        m_center.addObserver(this, QXGPSRawData, nullptr, [this](const QXNotification& n) {
            const QString line = n.userInfo.value(QXGPSRawData).toString();
            // Raw lines are logged without a check for visibility, unlike the position data.
            m_gate.perform(this, [this, line] { updateGPSLog(line); }, true);
        });
        m_center.addObserver(this, QXGPSStopped, nullptr, [this](const QXNotification&) {
            // An empty dictionary clears the live values and leaves the last stored position on
            // display.
            m_gate.perform(this, [this] { updateWindow({}); }, false);
        });
    }
    m_lineCount = 0;
}

void QXGPSWindowController::connectControls()
{
    // Checkable controls act on their state's change, whether a click, a key or an assistive
    // technology's toggle (which does not click) made it.
    connect(m_gpsToggleOnOff, &QAbstractButton::toggled, this, [this](bool on) {
        // startGPS and stopGPS set m_gpsActive before they set the button, so the signal caused by
        // their own setChecked finds both equal and ends here. Without the test the receiver would
        // be toggled again.
        if (on != m_gpsActive)
            toggleGPS();
    });
    connect(m_releaseGPSPort, &QAbstractButton::toggled, this, [this] { onReleaseGPSPort(); });
    connect(m_displayUnit, &QButtonGroup::idToggled, this, [this](int, bool on) {
        // A change of unit sends two signals, one for the button going off and one for the button
        // going on; only the second acts.
        if (on)
            switchDisplayUnit();
    });
    connect(m_changeGPSCloseSetting, &QAbstractButton::toggled, this, [this] { onChangeCloseGPSSetting(); });
    connect(m_mapCurrentPosition, &QAbstractButton::clicked, this, [this] { mapCurrentPosition(); });
    connect(m_searchMap, &QAbstractButton::clicked, this, [this] { searchAtCurrentPosition(); });
    connect(m_deleteSearchTerm, &QAbstractButton::clicked, this, [this] { onDeleteSearchTerm(); });
    connect(m_searchTabButton1, &QAbstractButton::clicked, this, [this] { onSearchTabButton1(); });
    connect(m_searchTabButton2, &QAbstractButton::clicked, this, [this] { onSearchTabButton2(); });
    connect(m_resetSearchCategories, &QAbstractButton::clicked, this, [this] { onResetSearchCategories(); });
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { onSaveLog(); });
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { onClearLog(); });
    connect(m_closeWindow, &QAbstractButton::clicked, this, [this] { closeGPS(); });
    // The host is stored when editing ends, while the keystrokes reported by textEdited only
    // refresh the controls.
    connect(m_urlForMapping, &QLineEdit::editingFinished, this, [this] {
        changeURL();
        updateControlsWithLastState();
    });
    connect(m_urlForMapping, &QLineEdit::textEdited, this, [this] { updateControlsWithLastState(); });
    connect(m_searchTerm, &SearchField::textDidChange, this,
            [this](const QVariantMap& info) { controlTextDidChange(info); });
    connect(m_tabView, &QTabWidget::currentChanged, this, [this](int index) { tabChanged(index); });
    // With Alt the double click opens the editor for the row; without it the search field gets the
    // focus with its text selected.
    connect(m_searchCriteria, &QAbstractItemView::doubleClicked, this, [this] {
        tableRowDoubleClicked(QApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
}

void QXGPSWindowController::initWindow()
{
    // An edit left open is given up here, so the buttons start again as "Add new" and "Edit".
    m_editingSearchTerm = false;
    m_numerOfEditingRow = -1;
    updateMetrics();
    m_searchTerm->setModified(false);

    // The log view is created once and kept, so its lines survive hiding and showing the window.
    if (!m_gpsLogView) {
        m_gpsLogView = new QXListView;
        m_gpsLogView->setObjectName(QStringLiteral("gpsLogView"));
        QWidget* holder = m_gpsLog->parentWidget();
        m_gpsLogView->setSizePolicy(m_gpsLog->sizePolicy());
        // replaceWidget hands back the layout item of the replaced widget, which the caller must
        // delete. The old widget itself stays alive and is hidden below.
        if (holder && holder->layout())
            delete holder->layout()->replaceWidget(m_gpsLog, m_gpsLogView);
        else
            m_gpsLogView->setParent(holder);
        m_gpsLogView->setGeometry(m_gpsLog->geometry());
        m_gpsLog->hide();
    }

    m_gpsToggleOnOff->setText(gpsText(m_gpsActive ? "GPS off" : "GPS on"));
    {
        // The controls show the stored state; only the user's changes act.
        const QSignalBlocker toggle(m_gpsToggleOnOff), units(m_displayUnit), close(m_changeGPSCloseSetting),
            release(m_releaseGPSPort);
        m_gpsToggleOnOff->setChecked(m_gpsActive);
        // The stored number is reduced to 0 or 1 because the group has no button for other ids.
        if (QAbstractButton* cell = m_displayUnit->button(defaultsInt(kDisplayMetrics) != 0 ? 1 : 0))
            cell->setChecked(true);
        m_changeGPSCloseSetting->setChecked(defaultsInt(kGPSCloseSetting) == 1);
        m_releaseGPSPort->setChecked(false);
    }

    const QString host = corvilo::UserDefaults::stringValue(kUrlForMapping);
    if (!host.isEmpty()) {
        m_urlForMapping->setText(host);
    } else {
        // The default host is stored at once, because the map methods read the user defaults and
        // not this field. Setting the text from code does not send editingFinished, so changeURL
        // is called by hand.
        m_urlForMapping->setText(gpsText("Default map host"));
        changeURL();
    }

    // The model is created and connected once. The connection to selectionModel() must follow
    // setModel, which gives the table a new selection model.
    if (!m_dataSource) {
        m_dataSource = std::make_unique<MyTableViewDataSource>(m_searchCriteria, this);
        m_searchCriteria->setModel(m_dataSource.get());
        // A model reset clears the selection, so the row is noted beforehand.
        connect(m_dataSource.get(), &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { m_rowBeforeReset = selectedRow(); });
        connect(m_dataSource.get(), &QAbstractItemModel::modelReset, this, [this] {
            // A reload keeps the selected row number, as long as the row exists.
            const QSignalBlocker block(m_searchCriteria->selectionModel());
            if (m_rowBeforeReset >= 0 && m_rowBeforeReset < m_dataSource->numberOfRowsInTableView())
                selectRow(m_rowBeforeReset);
        });
        connect(m_searchCriteria->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { tableViewSelectionDidChange(); });
    }
    deselectAll();

    // This also empties m_lastGPSValues, so until new data arrives the map methods use the stored
    // position.
    updateWindow({});
    updateSearchTabButtons();
    updateControlsWithLastState();
    m_searchTerm->setText(QString());
}

// --- receiver on and off ----------------------------------------------------------------------

void QXGPSWindowController::toggleGPS()
{
    // The kit's GPS command is made and dropped; nothing of it is used.
    m_kit.createCmd(qxgsm::QXGsmCommandGps).reset();
    // m_gpsActive decides the direction, not the checked state of the button.
    if (m_gpsActive)
        stopGPS();
    else
        startGPS();
}

void QXGPSWindowController::startGPS()
{
    if (m_gpsEnabler)
        m_gpsEnabler->enableGPS(true);
    // Must be set before setChecked below; the toggled handler compares the two.
    m_gpsActive = true;
    if (m_gpsToggleOnOff) {
        m_gpsToggleOnOff->setChecked(true);
        m_gpsToggleOnOff->setText(gpsText("GPS off"));
        updateControlsWithLastState();
    }
    // Posted last, so that observers find the flag and the button already in their new state.
    m_center.post(QXGPSStart, this);
}

void QXGPSWindowController::stopGPS()
{
    if (m_gpsEnabler)
        m_gpsEnabler->enableGPS(false);
    // Nothing tests whether the receiver was running: a stop is posted even if the flag was
    // already false. As in startGPS, the flag changes before the button.
    m_gpsActive = false;
    if (m_gpsToggleOnOff) {
        m_gpsToggleOnOff->setChecked(false);
        m_gpsToggleOnOff->setText(gpsText("GPS on"));
    }
    m_center.post(QXGPSStop, this);
    // Clears time, speed, mode and port; the position falls back to the stored one.
    if (m_window)
        updateWindow({});
}

void QXGPSWindowController::setGPSLabel(bool on)
{
    // Changes the caption alone; m_gpsActive and the checked state stay as they are.
    if (m_gpsToggleOnOff)
        m_gpsToggleOnOff->setText(gpsText(on ? "GPS on" : "GPS off"));
}

void QXGPSWindowController::onReleaseGPSPort()
{
    updateControlsWithLastState();
    // Releasing posts a stop but leaves m_gpsActive true, so that switching the release off again
    // posts a start. With the receiver off nothing is posted.
    if (m_gpsActive)
        m_center.post(m_releaseGPSPort->isChecked() ? QXGPSStop : QXGPSStart, this);
    updateWindow({});
}

// --- settings ---------------------------------------------------------------------------------

void QXGPSWindowController::switchDisplayUnit()
{
    // checkedId() is -1 when no button is checked; max turns that into 0, metric.
    storeDefault(kDisplayMetrics, std::max(0, m_displayUnit->checkedId()));
    updateMetrics();
    // Draws the last dictionary again, so speed and altitude change unit at once instead of with
    // the next data.
    updateWindow(m_lastGPSValues);
}

void QXGPSWindowController::changeURL()
{
    // The text is stored as typed. If it is empty, the next initWindow puts the default host back.
    storeDefault(kUrlForMapping, m_urlForMapping->text());
}

void QXGPSWindowController::onChangeCloseGPSSetting()
{
    storeDefault(kGPSCloseSetting, m_changeGPSCloseSetting->isChecked() ? 1 : 0);
    updateMetrics();
}

// --- display ----------------------------------------------------------------------------------

void QXGPSWindowController::updateWindow(const QVariantMap& d)
{
    // Draws the whole position page from one dictionary. Without a fix, position and altitude come
    // from the stored values, while port, time, speed and mode are blank.
    if (!m_window)
        return;
    const bool fix = hasFix(d);
    const QVariantMap stored = storedPosition();
    const bool metric = defaultsInt(kDisplayMetrics) == 0;

    m_positionBox->setTitle(gpsText(fix ? "Current position" : "Last position"));

    // The text stays empty while the receiver is active but its port is released.
    QString status;
    if (!m_gpsActive)
        status = gpsText("Off");
    else if (!m_releaseGPSPort->isChecked())
        status = gpsText(fix ? "Locked and tracking" : "Searching");
    setPlainText(m_gpsStatus, status);

    const bool storedComplete = stored.contains(kLatitude) && stored.contains(kLongitude) && stored.contains(kAltitude);
    // Quality must also be a number above 0 here: a text such as "x" passes hasFix but converts to
    // 0. Without such a fix, all three stored values are needed to enable the map buttons.
    updateControlsState((fix && d.value(kQuality).toInt() > 0) || storedComplete);

    QString port;
    if (fix) {
        // "/dev/ttyUSB0@3" is shown as "ttyUSB0". An "@" in first place is kept, since cutting
        // there would leave nothing.
        port = QFileInfo(d.value(QStringLiteral("Port")).toString()).fileName();
        const qsizetype at = port.indexOf(u'@');
        if (at > 0)
            port = port.left(at);
    }
    setPlainText(m_comPort, port);

    // Each coordinate is chosen on its own: the live value if there is a fix and the key is
    // present, otherwise the stored one, otherwise an empty text.
    auto coordinate = [&](const QString& key, const char* negative, const char* positive) {
        QVariant v;
        if (fix && d.contains(key))
            v = d.value(key);
        else if (stored.contains(key))
            v = stored.value(key);
        if (!v.isValid())
            return QString();
        double value = number(v);
        const char* orientation = positive;
        // The sign moves into the letter, as decimalToDegrees needs a value that is not negative:
        // latitude -33.5 gives "S 33° 30′ 00.00″" when no translation changes the letter.
        if (value < 0) {
            value = -value;
            orientation = negative;
        }
        return decimalToDegrees(value, gpsText(orientation));
    };
    setPlainText(m_latitude, coordinate(kLatitude, "Orientation South", "Orientation North"));
    setPlainText(m_longitude, coordinate(kLongitude, "Orientation West", "Orientation East"));

    QVariant altitude = fix && d.contains(kAltitude) ? d.value(kAltitude) : stored.value(kAltitude);
    QString altitudeText;
    // Values are held in metres and converted only for display: 100 is shown as 100.00 or 328.08.
    if (altitude.isValid())
        altitudeText = QString::asprintf("%.2f", number(altitude) * (metric ? 1.0 : 3.2808399));
    setPlainText(m_altitude, altitudeText);

    setPlainText(m_gpsTime, fix ? d.value(QStringLiteral("GPSTime")).toString() : QString());

    const QString speedKey = QStringLiteral("RMCGroundSpeed");
    // A ground speed of 10 is shown as 18.52 in km/h or 11.51 in mph, matching the captions set by
    // updateMetrics.
    setPlainText(m_speed, fix && d.contains(speedKey)
                              ? QString::asprintf("%.2f", number(d.value(speedKey)) * (metric ? 1.852 : 1.15077945))
                              : QString());
    setPlainText(m_gpsMode, fix ? gpsText("Standalone") : QString());

    // Kept even when empty, since getValueForLongitude and switchDisplayUnit read it: an empty map
    // makes them fall back to the stored position.
    m_lastGPSValues = d;
    if (fix) {
        // Only a fix overwrites the stored position, so the last good one outlives a lost signal.
        // The map is replaced as a whole: a fix without altitude leaves none stored.
        QVariantMap position;
        for (const QString& key : {kLatitude, kLongitude, kAltitude})
            if (d.contains(key))
                position.insert(key, number(d.value(key)));
        storeDefault(kLastValidPosition, position);
    }
}

QString QXGPSWindowController::decimalToDegrees(double value, const QString& orientation)
{
    // Rounded to hundredths of a second first, so that 59.996 s carries into the next minute.
    const long long total = std::llround(value * 360000.0);
    // For 48.137222 the total is 17329400 hundredths: 48 whole degrees, 2888 whole minutes leaving
    // 8, 173294 whole seconds leaving 14, and 0 hundredths, so 48° 08′ 14.00″.
    const int d = static_cast<int>(total / 360000);
    const int m = static_cast<int>(total / 6000 % 60);
    const int s = static_cast<int>(total / 100 % 60);
    const long h = static_cast<long>(total % 100);
    // Minutes with the prime, seconds with the double prime.
    return QString::asprintf("%s %02d", qPrintable(orientation), d) + QChar(0x00B0)
           + QString::asprintf(" %02d", m) + QChar(0x2032) + QString::asprintf(" %02d.%02ld", s, h) + QChar(0x2033);
}

void QXGPSWindowController::updateGPSLog(const QString& line)
{
    if (m_gpsLogView)
        m_gpsLogView->addEntry(line);
    // Save and Clear are enabled only when this count is not 0, hence the refresh below.
    ++m_lineCount;
    if (m_window)
        updateControlsWithLastState();
}

void QXGPSWindowController::updateMetrics()
{
    if (!m_window)
        return;
    // Sets the captions only; the numbers are converted in updateWindow, so a change of unit needs
    // both calls.
    const bool metric = defaultsInt(kDisplayMetrics) == 0;
    setPlainText(m_labelSpeed, QStringLiteral("%1 (%2)").arg(gpsText("Speed"), metric ? "km/h" : "mph"));
    setPlainText(m_labelAltitude, QStringLiteral("%1 (%2)").arg(gpsText("Altitude"), metric ? "m" : "f"));
}

// --- controls ---------------------------------------------------------------------------------

void QXGPSWindowController::updateControlsState(bool positionAvailable)
{
    // Remembered even without a window, so that updateControlsWithLastState can repeat the
    // calculation when something other than the position changes.
    m_state = positionAvailable;
    if (!m_window)
        return;
    // The release switch depends on the receiver alone. It must stay usable while released, as it
    // is the way back from the locked state set below.
    m_releaseGPSPort->setEnabled(m_gpsActive);
    const bool released = m_releaseGPSPort->isChecked();
    const bool rowSelected = selectedRow() >= 0;
    m_gpsToggleOnOff->setEnabled(!released);
    m_searchCriteria->setEnabled(!released);
    m_searchTerm->setEnabled(!released);
    m_searchTabButton1->setEnabled(!released);
    // The button is "Edit", which needs a row, or "Cancel", which needs an edit in progress.
    m_searchTabButton2->setEnabled(!released && (rowSelected || m_editingSearchTerm));
    // Deleting is barred during an edit, because removing a row would shift the numbers
    // m_numerOfEditingRow relies on.
    m_deleteSearchTerm->setEnabled(!released && rowSelected && !m_editingSearchTerm);
    m_mapCurrentPosition->setEnabled(!released && positionAvailable);
    // A selected row or a typed text is enough, as searchAtCurrentPosition accepts either.
    m_searchMap->setEnabled(!released && positionAvailable && (rowSelected || !m_searchTerm->text().isEmpty()));
    m_saveButton->setEnabled(!released && m_lineCount != 0);
    m_clearButton->setEnabled(!released && m_lineCount != 0);
    m_tabView->tabBar()->setEnabled(!released);
}

void QXGPSWindowController::updateControlsWithLastState()
{
    updateControlsState(m_state);
}

void QXGPSWindowController::updateSearchTabButtons()
{
    // The captions follow the same flag by which the two button handlers choose their branch, so
    // this must run after each change of it.
    m_searchTabButton1->setText(gpsText(m_editingSearchTerm ? "Save" : "Add new"));
    m_searchTabButton2->setText(gpsText(m_editingSearchTerm ? "Cancel" : "Edit"));
    updateControlsWithLastState();
}

void QXGPSWindowController::dataSourceHasBeenModified(MyTableViewDataSource*)
{
    // The model tells its table itself; only the controls depend on the list here.
    if (m_window)
        updateControlsWithLastState();
}

void QXGPSWindowController::updateSearchTermFramTable()
{
    const int row = selectedRow();
    // With no row selected the field keeps its text; otherwise the deselectAll in
    // controlTextDidChange would wipe out what the user is typing.
    if (row >= 0 && m_dataSource)
        m_searchTerm->setText(m_dataSource->objectValueForRow(row));
}

int QXGPSWindowController::selectedRow() const
{
    // -1 stands for no selection, also when the table has no selection model. The first row is
    // enough because the table allows a single selection.
    if (!m_searchCriteria || !m_searchCriteria->selectionModel())
        return -1;
    const QModelIndexList rows = m_searchCriteria->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void QXGPSWindowController::selectRow(int row)
{
    // Selecting another row triggers tableViewSelectionDidChange, which writes the row's text into
    // the search field.
    m_searchCriteria->selectionModel()->select(m_dataSource->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QXGPSWindowController::deselectAll()
{
    if (m_searchCriteria->selectionModel())
        m_searchCriteria->selectionModel()->clearSelection();
}

void QXGPSWindowController::tabChanged(int index)
{
    if (m_releaseGPSPort->isChecked() && index != m_currentTab) {
        // No other tab while the port is released.
        const QSignalBlocker block(m_tabView);
        m_tabView->setCurrentIndex(m_currentTab);
        return;
    }
    m_currentTab = index;
    // Pages are recognised by their object names "Log" and "Search", which the form must keep.
    const QString identifier = m_tabView->widget(index) ? m_tabView->widget(index)->objectName() : QString();
    m_saveButton->setVisible(identifier == QLatin1String("Log"));
    m_clearButton->setVisible(identifier == QLatin1String("Log"));
    if (identifier == QLatin1String("Search")) {
        m_searchTerm->setText(QString());
        m_searchTerm->setFocus();
    } else if (identifier == QLatin1String("Log") && m_gpsLogView) {
        m_gpsLogView->didBecomeVisible();
    }
}

void QXGPSWindowController::tableViewSelectionDidChange()
{
    // The text comes first, since the state of the search button depends on it.
    updateSearchTermFramTable();
    updateControlsState(m_state);
}

void QXGPSWindowController::controlTextDidChange(const QVariantMap& userInfo)
{
    // No completion after a deletion, or the removed letters would come straight back.
    if (userInfo.value(QStringLiteral("Modification")).toString() == QLatin1String("Delete")) {
        updateControlsWithLastState();
        return;
    }
    // Read before selectRow, which replaces the text of the field through the selection handler.
    const QString typed = m_searchTerm->text();
    const QString completion = m_dataSource->completedString(typed);
    if (!completion.isNull()) {
        const int row = m_dataSource->indexOfItemWithStringValue(completion);
        if (row != MyTableViewDataSource::kNotFound)
            selectRow(row);
        else
            deselectAll();
        m_searchTerm->setText(completion);
        // The negative length selects backwards from the end: for "Ho" completed to "Hotel" it
        // starts at 5 with length -3, marks "tel" and leaves the cursor after "Ho", so the next
        // key replaces the proposal.
        m_searchTerm->setSelection(static_cast<int>(completion.size()),
                                   static_cast<int>(typed.size() - completion.size()));
    } else {
        deselectAll();
    }
    updateControlsWithLastState();
}

// --- map --------------------------------------------------------------------------------------

bool QXGPSWindowController::getValueForLongitude(float* longitude, float* latitude) const
{
    *longitude = std::numeric_limits<float>::quiet_NaN();
    *latitude = std::numeric_limits<float>::quiet_NaN();
    // A live position needs a quality above 0; otherwise the stored one serves if it has both
    // coordinates. On false both results remain NaN, so callers must check the return value.
    if (m_lastGPSValues.contains(kQuality) && m_lastGPSValues.value(kQuality).toInt() > 0) {
        *longitude = static_cast<float>(number(m_lastGPSValues.value(kLongitude)));
        *latitude = static_cast<float>(number(m_lastGPSValues.value(kLatitude)));
        return true;
    }
    const QVariantMap stored = storedPosition();
    if (stored.contains(kLongitude) && stored.contains(kLatitude)) {
        *longitude = static_cast<float>(number(stored.value(kLongitude)));
        *latitude = static_cast<float>(number(stored.value(kLatitude)));
        return true;
    }
    return false;
}

void QXGPSWindowController::openUrlText(const QByteArray& encoded)
{
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        qWarning("QXGPSWindowController: no valid map address: %s", encoded.constData());
        return;
    }
    m_urlOpener(url);
}

void QXGPSWindowController::mapCurrentPosition()
{
    float longitude, latitude;
    if (!getValueForLongitude(&longitude, &latitude))
        return;
    const QString host = corvilo::UserDefaults::stringValue(kUrlForMapping);
    // %f writes six decimals, so 10.5 becomes 10.500000. Latitude comes before longitude here, the
    // reverse of the parameters of getValueForLongitude.
    const QString text = QString::asprintf("http://%s/maps?ll=%f,%f&t=m&z=13&q=%f,%f", qPrintable(host),
                                           double(latitude), double(longitude), double(latitude), double(longitude));
    openUrlText(text.toUtf8());
}

void QXGPSWindowController::searchWith(const QString& query)
{
    float longitude, latitude;
    if (!getValueForLongitude(&longitude, &latitude))
        return;
    const QString host = corvilo::UserDefaults::stringValue(kUrlForMapping);
    const QString text = QString::asprintf("http://%s/maps?ll=%f,%f&t=s&z=13&q=", qPrintable(host), double(latitude),
                                           double(longitude))
                         + query + QString::asprintf("&near=%f,%f", double(latitude), double(longitude));
    // Escapes already present are undone first, so that the text is escaped exactly once.
    const QByteArray plain = withoutPercentEscapes(text.toUtf8());
    // The listed characters stay unescaped so that the address keeps its own delimiters, while a
    // space becomes "%20". Because of the step above, "café" and "caf%C3%A9" both end as
    // "caf%C3%A9".
    openUrlText(QUrl::toPercentEncoding(plain, QByteArrayLiteral("!$&'()*+,/:;=?@[]~")));
}

void QXGPSWindowController::searchAtCurrentPosition()
{
    const QString term = m_searchTerm->text();
    // Text in the field goes before the selected row, which is used only when the field is empty.
    if (!term.isEmpty())
        searchWith(term);
    else
        searchByCategory();
}

void QXGPSWindowController::searchByCategory()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Taken before the field is cleared, so the search runs on the row's own text.
    const QString text = m_dataSource->objectValueForRow(row);
    m_searchTerm->setText(QString());
    searchWith(text);
}

void QXGPSWindowController::searchByTerm()
{
    m_searchTerm->selectAll();
    m_searchTerm->setFocus();
}

void QXGPSWindowController::tableRowDoubleClicked(bool alternate)
{
    if (alternate)
        onEditSearchTerm();
    else
        searchByTerm();
}

// --- points-of-interest editor ------------------------------------------------------------------

void QXGPSWindowController::onSearchTabButton1()
{
    // The first press opens an empty entry, the second one saves it.
    if (!m_editingSearchTerm) {
        m_searchTerm->setFocus();
        deselectAll();
        m_searchTerm->setText(QString());
        m_editingSearchTerm = true;
    } else {
        const QString text = m_searchTerm->text();
        // A row number of 0 or more, set by the Edit button, means replace that entry; -1 means a
        // new one.
        if (m_numerOfEditingRow >= 0 && !text.isEmpty()) {
            const int row = m_numerOfEditingRow;
            m_numerOfEditingRow = -1;
            m_dataSource->setObjectValue(text, row);
        } else {
            m_dataSource->addObject(text);
        }
        m_dataSource->save();
        m_editingSearchTerm = false;
    }
    updateSearchTabButtons();
}

void QXGPSWindowController::onSearchTabButton2()
{
    if (!m_editingSearchTerm) {
        // The button is enabled outside an edit only while a row is selected, and onEditSearchTerm
        // checks the same before calling.
        const int row = selectedRow();
        m_searchTerm->setText(m_dataSource->objectValueForRow(row));
        m_searchTerm->setFocus();
        m_searchTerm->selectAll();
        // Remembers which entry to replace when onSearchTabButton1 saves.
        m_numerOfEditingRow = row;
        m_editingSearchTerm = true;
    } else {
        // Cancel leaves the model untouched, so the entry keeps its old text.
        m_searchTerm->setFocus();
        deselectAll();
        m_searchTerm->setText(QString());
        m_numerOfEditingRow = -1;
        m_editingSearchTerm = false;
    }
    updateSearchTabButtons();
}

void QXGPSWindowController::onEditSearchTerm()
{
    // The editor on the double-clicked row, as with the Edit button.
    if (m_editingSearchTerm || selectedRow() < 0)
        return;
    onSearchTabButton2();
}

void QXGPSWindowController::onDeleteSearchTerm()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    if (runSheet(gpsText("Attention!"), gpsText("Are you sure you want to remove the selected item from the list?"),
                 gpsText("Yes"), gpsText("No"), QString())
        != 1)
        return;
    m_dataSource->removeObjectAtIndex(row);
    m_dataSource->save();
}

void QXGPSWindowController::onSaveSearchTerm()
{
    m_dataSource->save();
}

void QXGPSWindowController::onResetSearchCategories()
{
    // No save follows here, unlike after a deletion. If the list reports itself modified,
    // windowShouldClose asks about it.
    m_dataSource->resetForTableView();
}

// --- log --------------------------------------------------------------------------------------

void QXGPSWindowController::onSaveLog()
{
    const QString path = m_savePathProvider(m_window, QStringLiteral("GPS data.txt"));
    // An empty path means the dialog was cancelled, which is not an error.
    if (path.isEmpty())
        return;
    if (!m_gpsLogView->saveTo(path))
        runSheet(gpsText("Error !"), gpsText("Saving GPS data failed!"), gpsText("Dismiss !"), QString(), QString(),
                 true);
}

void QXGPSWindowController::onClearLog()
{
    m_gpsLogView->clear();
}

// --- closing ----------------------------------------------------------------------------------

void QXGPSWindowController::close()
{
    if (!m_window || !m_window->isVisible())
        return;
    if (windowShouldClose()) {
        // windowShouldClose has just run. Left in place, the callback would run it again inside
        // close(), and with it the stop of the receiver. It is put back afterwards for the next
        // closing.
        m_window->setShouldClose(nullptr);
        m_window->close();
        m_window->setShouldClose([this] { return windowShouldClose(); });
    }
}

bool QXGPSWindowController::windowShouldClose()
{
    // Yes saves the list, No loads it again and drops the changes, and Cancel (-1) keeps the
    // window open without reaching onCloseWindow.
    if (m_dataSource && m_dataSource->isModified()) {
        const int answer = runSheet(gpsText("Save changes?"), gpsText("Points of interests are modified!"),
                                    gpsText("Yes"), gpsText("No"), gpsText("Cancel"));
        if (answer == 1)
            m_dataSource->save();
        else if (answer == 0)
            m_dataSource->loadForTableView();
        else
            return false;
    }
    onCloseWindow();
    return true;
}

void QXGPSWindowController::onCloseWindow()
{
    m_parentWindow = nullptr;
    // Reads the switch itself; it is null if no window was ever loaded.
    if (m_changeGPSCloseSetting && m_changeGPSCloseSetting->isChecked())
        stopGPS();
}

int QXGPSWindowController::runSheet(const QString& title, const QString& text, const QString& defaultButton,
                                    const QString& alternateButton, const QString& otherButton, bool alert)
{
    // Returns 1 for the default button, 0 for the alternate one and -1 for anything else. A button
    // with an empty text is left out.
    QMessageBox sheet(alert ? QMessageBox::Warning : QMessageBox::Question, title, text, QMessageBox::NoButton,
                      m_window);
    sheet.setObjectName(QStringLiteral("gpsSheet"));
    sheet.setWindowModality(Qt::WindowModal);
    QAbstractButton* def = sheet.addButton(defaultButton, QMessageBox::AcceptRole);
    QAbstractButton* alt = alternateButton.isEmpty() ? nullptr : sheet.addButton(alternateButton, QMessageBox::RejectRole);
    QAbstractButton* other = otherButton.isEmpty() ? nullptr : sheet.addButton(otherButton, QMessageBox::DestructiveRole);
    sheet.setDefaultButton(static_cast<QPushButton*>(def));
    // Escape takes the most cautious button: with three buttons it gives -1, with two it gives 0.
    if (other)
        sheet.setEscapeButton(other);
    else if (alt)
        sheet.setEscapeButton(alt);
    QAbstractButton* clicked = m_sheetRunner(sheet);
    if (clicked == def)
        return 1;
    // alt is tested first because it may be null, as clicked may be too; two nulls must not count
    // as "No".
    if (alt && clicked == alt)
        return 0;
    return -1;
}
