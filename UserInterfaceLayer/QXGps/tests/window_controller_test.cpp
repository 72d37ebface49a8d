// The GPS window fed with provider dictionaries, offscreen.
#include "window_test_support.h"

#include "qxgps/QXGpsNotifications.h"
#include "qxgps/QXListView.h"
#include "qxgps/SearchField.h"

#include <corvilo/userdefaults.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

// Drives the GPS window through its controller and checks what the user would see and what is
// kept. The tests build a controller, show its window for a device, and then feed it position
// dictionaries and log lines or operate its widgets, which are looked up by object name. Results
// are read from the widgets, the user defaults and the fixture's records: receiver switches in
// m_enabler, dialogs in m_sheets and opened addresses in m_urls. Dialog answers are set in
// m_answer before the action that asks.
class GpsWindow : public GpsWindowFixture {
protected:
    // Has to run before child(), click() or selectRow(), which reach the widgets through
    // m_controller.
    QXGPSWindowController& shown()
    {
        QXGPSWindowController& c = makeController();
        c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), nullptr, false);
        return c;
    }
    // Both the class and the object name must match, so a widget of another class counts as
    // missing. The failure is reported by name and does not end the test.
    template <typename T = QWidget>
    T* child(const char* name)
    {
        T* w = m_controller->window()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    void selectRow(int row)
    {
        // Goes through the selection model, not the mouse. Any earlier selection is replaced, and
        // whole rows are selected, as selectedRows() needs.
        auto* table = child<QTableView>("searchCriteria");
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QStringList posted(const QString& name)
    {
        QStringList names;
        m_center.addObserver(&names, name, nullptr, [&names](const QXNotification& n) { names << n.name; });
        return names;
    }
    // A disabled button ignores click(), so a test using this also depends on the control being
    // enabled at that moment.
    void click(const char* name) { child<QAbstractButton>(name)->click(); }

    // A valid fix has quality "1"; NoFixShowsTheStoredPosition uses "0" for none. South and west
    // are negative.
    static QVariantMap fix(double lat, double lon, double alt)
    {
        return {{"GGAGPSQuality", "1"}, {"GGALatitude", lat}, {"GGALongitude", lon}, {"GGAAltitude", alt},
                {"RMCGroundSpeed", 10.0}, {"GPSTime", "2014-12-31 04:07:12 +0100"}, {"Port", "gps0"}};
    }
};

}  // namespace

TEST(GpsDegrees, DegreesMinutesSecondsAndHundredths)
{
    const QString deg = QString(QChar(0x00B0));
    // The value is positive and the letter is passed in. For 33.8568 the fraction gives 0.8568 *
    // 60 = 51.408 minutes, and 0.408 * 60 = 24.48 seconds. Degrees are padded to two digits, so 0
    // becomes "00" while 175 keeps its three.
    struct Row {
        double value;
        QString expected;
    } rows[] = {
        {33.8568, "S 33" + deg + " 51′ 24.48″"},
        {0.0, "S 00" + deg + " 00′ 00.00″"},
        // Hundredths carry into the seconds, seconds into the minutes, minutes into the degrees.
        {10 + 24.996 / 3600, "S 10" + deg + " 00′ 25.00″"},
        {10 + 51.0 / 60 + 59.996 / 3600, "S 10" + deg + " 52′ 00.00″"},
        {10 + 59.0 / 60 + 59.999 / 3600, "S 11" + deg + " 00′ 00.00″"},
        {175.3149, "S 175" + deg + " 18′ 53.64″"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QXGPSWindowController::decimalToDegrees(row.value, QStringLiteral("S")), row.expected) << row.value;
}

TEST_F(GpsWindow, FixShowsCurrentPositionInBothUnits)
{
    QXGPSWindowController& c = shown();
    c.startGPS();
    c.updateWindow(fix(-33.8568, 151.2153, 100));
    const QString deg = QString(QChar(0x00B0));
    EXPECT_EQ(child<QGroupBox>("positionBox")->title(), QStringLiteral("Current position"));
    EXPECT_EQ(text("latitude"), "S 33" + deg + " 51′ 24.48″");
    EXPECT_TRUE(text("longitude").startsWith("E 151" + deg));
    EXPECT_EQ(text("altitude"), QStringLiteral("100.00"));
    // The dictionary's speed of 10 is in knots: 10 * 1.852 = 18.52 km/h.
    EXPECT_EQ(text("speed"), QStringLiteral("18.52"));
    EXPECT_EQ(text("gpsStatus"), QStringLiteral("Locked and tracking"));
    EXPECT_EQ(text("gpsMode"), QStringLiteral("Standalone"));
    EXPECT_EQ(text("comPort"), QStringLiteral("gps0"));
    EXPECT_EQ(text("gpsTime"), QStringLiteral("2014-12-31 04:07:12 +0100"));
    EXPECT_EQ(child<QLabel>("labelSpeed")->text(), QStringLiteral("Speed (km/h)"));
    // A valid fix is also stored, as signed decimals and metres and not as the text shown.
    const QVariantMap stored = corvilo::UserDefaults::value(QStringLiteral("LastValidPosition")).toMap();
    EXPECT_DOUBLE_EQ(stored.value("GGALatitude").toDouble(), -33.8568);
    EXPECT_DOUBLE_EQ(stored.value("GGAAltitude").toDouble(), 100);

    // The unit switch redraws the last fix without a new update: 18.52 / 1.609344 gives 11.51 mph,
    // and 100 / 0.3048 gives 328.08 feet.
    child<QRadioButton>("displayUnitImperial")->click();
    EXPECT_EQ(corvilo::UserDefaults::value(QStringLiteral("DisplayMetrics")).toInt(), 1);
    EXPECT_EQ(text("speed"), QStringLiteral("11.51"));
    EXPECT_EQ(text("altitude"), QStringLiteral("328.08"));
    EXPECT_EQ(child<QLabel>("labelSpeed")->text(), QStringLiteral("Speed (mph)"));
    EXPECT_EQ(child<QLabel>("labelAltitude")->text(), QStringLiteral("Altitude (f)"));

    // The port's last path component, cut before "@".
    QVariantMap d = fix(1, 2, 3);
    d["Port"] = QStringLiteral("/dev/cu.usbmodem@3a1");
    c.updateWindow(d);
    EXPECT_EQ(text("comPort"), QStringLiteral("cu.usbmodem"));
    // Cutting before "@" would leave nothing here, so the name is shown whole.
    d["Port"] = QStringLiteral("@x");
    c.updateWindow(d);
    EXPECT_EQ(text("comPort"), QStringLiteral("@x"));
}

TEST_F(GpsWindow, NoFixShowsTheStoredPosition)
{
    // Stored before the controller exists, like a position left by an earlier session.
    ASSERT_TRUE(corvilo::UserDefaults::setValue(QStringLiteral("LastValidPosition"),
                                                QVariantMap{{"GGALatitude", 48.5}, {"GGALongitude", -2.25},
                                                            {"GGAAltitude", 12.0}}));
    QXGPSWindowController& c = shown();
    c.startGPS();
    // With quality "0" the latitude, speed and time in the dictionary are not shown. Position and
    // altitude come from the defaults, and fields without a stored value stay empty.
    c.updateWindow({{"GGAGPSQuality", "0"}, {"GGALatitude", 1.0}, {"RMCGroundSpeed", 3.0}, {"GPSTime", "x"}});
    const QString deg = QString(QChar(0x00B0));
    EXPECT_EQ(child<QGroupBox>("positionBox")->title(), QStringLiteral("Last position"));
    EXPECT_EQ(text("latitude"), "N 48" + deg + " 30′ 00.00″");
    EXPECT_EQ(text("longitude"), "W 02" + deg + " 15′ 00.00″");
    EXPECT_EQ(text("altitude"), QStringLiteral("12.00"));
    EXPECT_EQ(text("gpsTime"), QString());
    EXPECT_EQ(text("speed"), QString());
    EXPECT_EQ(text("gpsMode"), QString());
    EXPECT_EQ(text("comPort"), QString());
    EXPECT_EQ(text("gpsStatus"), QStringLiteral("Searching"));
    // A stored position is enough for the map; no current fix is needed.
    EXPECT_TRUE(c.state());
    EXPECT_TRUE(child<QPushButton>("mapCurrentPosition")->isEnabled());

    c.stopGPS();
    EXPECT_EQ(text("gpsStatus"), QStringLiteral("Off"));
    EXPECT_EQ(child<QPushButton>("gpsToggleOnOff")->text(), QStringLiteral("GPS on"));
}

TEST_F(GpsWindow, NothingKnownShowsEmptyFieldsAndNoMap)
{
    QXGPSWindowController& c = shown();
    for (const char* f : {"latitude", "longitude", "altitude", "speed", "gpsTime", "gpsMode", "comPort"})
        EXPECT_EQ(text(f), QString()) << f;
    EXPECT_FALSE(c.state());
    EXPECT_FALSE(child<QPushButton>("mapCurrentPosition")->isEnabled());
    // Called directly because the map button is disabled. Without a position neither request may
    // open an address.
    c.mapCurrentPosition();
    c.searchWith(QStringLiteral("Hotel"));
    EXPECT_TRUE(m_urls.empty());
    // The default host was filled in and stored.
    EXPECT_EQ(text("urlForMapping"), QStringLiteral("maps.google.com"));
    EXPECT_EQ(corvilo::UserDefaults::stringValue(QStringLiteral("UrlForMapping")), QStringLiteral("maps.google.com"));
}

TEST_F(GpsWindow, ControlRules)
{
    // Each row sets up one situation and lists the expected state of nine controls. Deleting needs
    // a selected row, the second editor button a selected row or an open editor, and saving needs
    // log lines. A released port overrides all of these and leaves just the release box enabled.
    struct Row {
        const char* name;
        bool gpsOn, released, rowSelected, editing, position;
        const char* searchText;
        int lines;
        // toggle, release, table, editor1, editor2, delete, map, searchMap, save
        std::vector<bool> enabled;
    } rows[] = {
        {"idle", false, false, false, false, false, "", 0, {1, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"row selected with position", true, false, true, false, true, "", 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"search text, no row", true, false, false, false, true, "Zoo", 0, {1, 1, 1, 1, 0, 0, 1, 1, 0}},
        {"editor open", true, false, false, true, false, "", 0, {1, 1, 1, 1, 1, 0, 0, 0, 0}},
        {"port released", true, true, true, false, true, "Zoo", 3, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new controller for each row, so that no selection, log or open editor is carried over
        // from the row before.
        QXGPSWindowController& c = shown();
        if (row.gpsOn)
            c.startGPS();
        for (int i = 0; i < row.lines; ++i)
            c.updateGPSLog(QStringLiteral("$GPGGA\n"));
        if (row.editing)
            click("searchTabButton1");
        if (row.rowSelected)
            selectRow(1);
        // Set after the editor and selection steps, so the field holds the text of the table row
        // whatever those steps left in it.
        child<QLineEdit>("searchTerm")->setText(QString::fromUtf8(row.searchText));
        child<QCheckBox>("releaseGPSPort")->setChecked(row.released);
        // The position flag is passed in directly, so no fix has to be fed to the window.
        c.updateControlsState(row.position);
        // The order must match the enabled lists above, which are read by the same index.
        const char* names[] = {"gpsToggleOnOff", "releaseGPSPort", "searchCriteria", "searchTabButton1",
                               "searchTabButton2", "deleteSearchTerm", "mapCurrentPosition", "searchMap",
                               "saveButton"};
        for (size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(child(names[i])->isEnabled(), row.enabled[i]) << names[i];
        EXPECT_EQ(child("clearButton")->isEnabled(), child("saveButton")->isEnabled());
        EXPECT_EQ(child("searchTerm")->isEnabled(), !row.released);
        // Destroys the controller and its window; the reference c must not be used after this.
        m_controller.reset();
    }
}

TEST_F(GpsWindow, ReleasingThePortLocksTheTabsAndPausesTheProvider)
{
    QXGPSWindowController& c = shown();
    auto* tabs = child<QTabWidget>("tabView");
    // Tabs are found by the object name of their page, so the test does not depend on their order.
    tabs->setCurrentIndex(tabs->indexOf(child("Log")));
    // The save button goes with the Log tab: it is hidden again once the Search tab is shown
    // below.
    EXPECT_TRUE(child("saveButton")->isVisibleTo(c.window()));
    c.toggleGPS();
    EXPECT_EQ(m_enabler.calls, std::vector<bool>{true});
    EXPECT_TRUE(c.gpsActive());

    QStringList stops, starts;
    // The address of the list serves as the observer's key, and the callback writes to locals by
    // reference. Both observers are therefore removed before the test ends.
    m_center.addObserver(&stops, QXGPSStop, nullptr, [&](const QXNotification& n) {
        EXPECT_EQ(n.sender, &c);
        stops << n.name;
    });
    m_center.addObserver(&starts, QXGPSStart, nullptr, [&](const QXNotification&) { starts << QXGPSStart; });
    // Releasing posts one stop notification and blanks the status, but does not switch the
    // receiver off.
    click("releaseGPSPort");
    EXPECT_EQ(stops.size(), 1);
    EXPECT_EQ(text("gpsStatus"), QString());
    // The change is attempted in code, so the lock has to undo or refuse it and not merely disable
    // the tab bar.
    tabs->setCurrentIndex(tabs->indexOf(child("Search")));
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("Log")) << "no other tab while released";

    click("releaseGPSPort");
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(m_enabler.calls, std::vector<bool>{true}) << "the receiver stays on";
    tabs->setCurrentIndex(tabs->indexOf(child("Search")));
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("Search"));
    EXPECT_FALSE(child("saveButton")->isVisibleTo(c.window()));
    m_center.removeObserver(&stops);
    m_center.removeObserver(&starts);

    // With the receiver off there is no port to release, so the box is disabled too.
    c.toggleGPS();
    EXPECT_EQ(m_enabler.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(child("releaseGPSPort")->isEnabled());
}

// What a screen reader does with a checkable control: its toggle action, which does not click.
void toggleAccessibly(QWidget* w)
{
    // A failed ASSERT leaves just this helper; the calling test goes on.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        << w->objectName().toStdString();
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

TEST_F(GpsWindow, CheckableControlsActOnTheirAccessibilityToggle)
{
    QXGPSWindowController& c = shown();
    QStringList stops;
    m_center.addObserver(&stops, QXGPSStop, nullptr, [&](const QXNotification& n) { stops << n.name; });

    // The toggle action changes the checked state without a clicked signal, so the window has to
    // react to the state change itself.
    toggleAccessibly(child("gpsToggleOnOff"));
    EXPECT_TRUE(c.gpsActive());
    EXPECT_EQ(m_enabler.calls, std::vector<bool>{true});
    EXPECT_EQ(child<QPushButton>("gpsToggleOnOff")->text(), QStringLiteral("GPS off"));

    toggleAccessibly(child("releaseGPSPort"));
    EXPECT_EQ(stops.size(), 1) << "the port is released";

    toggleAccessibly(child("displayUnitImperial"));
    EXPECT_EQ(corvilo::UserDefaults::value(QStringLiteral("DisplayMetrics")).toInt(), 1);
    EXPECT_EQ(child<QLabel>("labelSpeed")->text(), QStringLiteral("Speed (mph)"));

    // Read first, so the test holds for either starting state: the toggle must store the opposite.
    const bool closeSetting = child<QCheckBox>("changeGPSCloseSetting")->isChecked();
    toggleAccessibly(child("changeGPSCloseSetting"));
    EXPECT_EQ(corvilo::UserDefaults::value(QStringLiteral("GPSCloseSetting")).toInt(), closeSetting ? 0 : 1);

    // The port is taken back first, because the GPS button is disabled while the port is released.
    toggleAccessibly(child("releaseGPSPort"));
    toggleAccessibly(child("gpsToggleOnOff"));
    EXPECT_FALSE(c.gpsActive());
    EXPECT_EQ(m_enabler.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(child<QPushButton>("gpsToggleOnOff")->text(), QStringLiteral("GPS on"));

    // A mouse click still switches once, not twice.
    click("gpsToggleOnOff");
    // click() sends both toggled and clicked. Acting on both would add a further switch to this
    // list.
    EXPECT_EQ(m_enabler.calls, (std::vector<bool>{true, false, true}));
    m_center.removeObserver(&stops);
}

TEST_F(GpsWindow, OpensCentredOverTheMainWindow)
{
    QWidget main;
    main.setGeometry(100, 60, 600, 480);
    main.show();
    QXGPSWindowController& c = makeController();
    c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), &main, false);
    // The frames are compared, title bars included; a few pixels of difference are allowed for
    // rounding and decoration.
    const QPoint offset = c.window()->frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 8) << c.window()->frameGeometry().x() << "," << c.window()->frameGeometry().y();
    // Moved by the user, it stays where it is when asked for again.
    c.window()->move(40, 50);
    c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), &main, false);
    EXPECT_EQ(c.window()->pos(), QPoint(40, 50));
    // Hidden first, so that the next call opens the window anew instead of finding it visible and
    // leaving it in place.
    c.window()->hide();
    // Over a main window at the screen's corner it opens whole on the screen.
    main.move(main.screen()->availableGeometry().topLeft() + QPoint(-200, -100));
    c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), &main, false);
    EXPECT_TRUE(main.screen()->availableGeometry().contains(c.window()->frameGeometry()))
        << c.window()->frameGeometry().x() << "," << c.window()->frameGeometry().y();
    c.window()->hide();
}

TEST_F(GpsWindow, EditorCancelThenAddNewAddsAnEntry)
{
    QXGPSWindowController& c = shown();
    auto* field = child<SearchField>("searchTerm");
    selectRow(2);  // Hotel
    // The two buttons change roles with the editor: closed, they add and edit; open, they save and
    // cancel.
    click("searchTabButton2");
    EXPECT_EQ(field->text(), QStringLiteral("Hotel"));
    EXPECT_EQ(child<QPushButton>("searchTabButton1")->text(), QStringLiteral("Save"));
    EXPECT_EQ(child<QPushButton>("searchTabButton2")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(c.numerOfEditingRow(), 2);
    click("searchTabButton2");  // Cancel
    // -1 means that no row is being edited. If row 2 were kept after Cancel, the Save below would
    // overwrite "Hotel" instead of adding "Museum".
    EXPECT_EQ(c.numerOfEditingRow(), -1);
    EXPECT_EQ(child<QPushButton>("searchTabButton1")->text(), QStringLiteral("Add new"));

    click("searchTabButton1");  // Add new
    field->setText(QStringLiteral("Museum"));
    click("searchTabButton1");  // Save
    EXPECT_EQ(c.dataSource()->strings(), (QStringList{"Airport", "Auto Service", "Hotel", "Museum", "Restaurant",
                                                      "Subway Station", "Train Station"}));
    // Save in the editor also writes the list to the defaults, unlike a bare addObject() on the
    // data source.
    EXPECT_EQ(corvilo::UserDefaults::value(QStringLiteral("UserSearchStrings")).toStringList(),
              c.dataSource()->strings());

    // Edit and Save replaces the row.
    selectRow(3);
    click("searchTabButton2");
    field->setText(QStringLiteral("Art Museum"));
    click("searchTabButton1");
    // The replaced entry is sorted again: "Art Museum" moves from row 3 to row 1, between
    // "Airport" and "Auto Service".
    EXPECT_EQ(c.dataSource()->strings().first(3), (QStringList{"Airport", "Art Museum", "Auto Service"}));
    EXPECT_FALSE(c.dataSource()->strings().contains(QStringLiteral("Museum")));
    EXPECT_FALSE(c.editingSearchTerm());

    // Alt-double-click opens the editor on the row like Edit.
    selectRow(0);
    // The argument stands for the Alt key.
    c.tableRowDoubleClicked(true);
    EXPECT_TRUE(c.editingSearchTerm());
    EXPECT_EQ(c.numerOfEditingRow(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("Airport"));
}

TEST_F(GpsWindow, DeleteAsksFirst)
{
    QXGPSWindowController& c = shown();
    selectRow(0);
    m_answer = QStringLiteral("No");
    click("deleteSearchTerm");
    ASSERT_EQ(m_sheets.size(), 1u);
    EXPECT_EQ(m_sheets[0].title, QStringLiteral("Attention!"));
    EXPECT_EQ(m_sheets[0].text, QStringLiteral("Are you sure you want to remove the selected item from the list?"));
    EXPECT_EQ(m_sheets[0].buttons, (QStringList{"Yes", "No"}));
    // "No" leaves all six entries and the selection, so the second click needs no new selectRow().
    EXPECT_EQ(c.dataSource()->numberOfRowsInTableView(), 6);
    m_answer = QStringLiteral("Yes");
    click("deleteSearchTerm");
    EXPECT_EQ(c.dataSource()->strings().first(), QStringLiteral("Auto Service"));
    // A confirmed removal is stored at once, without a separate save.
    EXPECT_EQ(corvilo::UserDefaults::value(QStringLiteral("UserSearchStrings")).toStringList().size(), 5);
}

TEST_F(GpsWindow, CompletionWhileTyping)
{
    QXGPSWindowController& c = shown();
    // Gives "ho" two matches, "Hotel" in row 2 and "hotel" in row 3; the first one must win.
    c.dataSource()->addObject(QStringLiteral("hotel"));
    auto* field = child<SearchField>("searchTerm");
    auto* table = child<QTableView>("searchCriteria");
    field->setFocus();
    // After "h" the field shows "Hotel" with "otel" selected. Typing "o" replaces that selection,
    // and the resulting "Ho" is completed again.
    QTest::keyClicks(field, QStringLiteral("ho"));
    EXPECT_EQ(field->text(), QStringLiteral("Hotel"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("tel"));
    // The selection runs backwards from the end, so the cursor stays behind the typed text and the
    // next key replaces the proposed rest.
    EXPECT_EQ(field->cursorPosition(), 2);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 2);

    // Backspace removes the selected "tel". Completing again at once would bring it back, and the
    // user could never shorten the text.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("Ho")) << "no new completion after a deletion";
    QTest::keyClicks(field, QStringLiteral("q"));
    EXPECT_EQ(field->text(), QStringLiteral("Hoq"));
    // "Hoq" starts no entry, so the row selected for the earlier completion is deselected.
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

TEST_F(GpsWindow, ClosingWithAChangedListAsks)
{
    QXGPSWindowController& c = shown();
    child<QCheckBox>("changeGPSCloseSetting")->click();
    EXPECT_EQ(corvilo::UserDefaults::value(QStringLiteral("GPSCloseSetting")).toInt(), 1);
    c.startGPS();
    // Changes the list without storing it, which is what makes closing ask.
    c.dataSource()->addObject(QStringLiteral("Zoo"));

    m_answer = QStringLiteral("Cancel");
    // Cancel stops the whole close: the window stays open and the receiver stays on, in spite of
    // the close setting.
    c.closeGPS();
    ASSERT_EQ(m_sheets.size(), 1u);
    EXPECT_EQ(m_sheets[0].title, QStringLiteral("Save changes?"));
    EXPECT_EQ(m_sheets[0].text, QStringLiteral("Points of interests are modified!"));
    EXPECT_EQ(m_sheets[0].buttons, (QStringList{"Yes", "No", "Cancel"}));
    EXPECT_TRUE(c.window()->isVisible());
    EXPECT_TRUE(c.gpsActive());

    m_answer = QStringLiteral("Yes");
    c.window()->close();  // the title bar's close box asks the same
    EXPECT_FALSE(c.window()->isVisible());
    EXPECT_TRUE(corvilo::UserDefaults::value(QStringLiteral("UserSearchStrings")).toStringList().contains("Zoo"));
    // The receiver goes off on closing because the close setting was turned on above.
    EXPECT_EQ(m_enabler.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(c.gpsActive());

    // No reloads the stored list; an unchanged list closes without asking.
    c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), nullptr, true);
    EXPECT_TRUE(c.window()->isVisible());
    c.dataSource()->addObject(QStringLiteral("Pier"));
    m_answer = QStringLiteral("No");
    c.closeGPS();
    // The stored list, which still has "Zoo" from the earlier Yes, replaces the changed one.
    EXPECT_FALSE(c.dataSource()->strings().contains(QStringLiteral("Pier")));
    c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), nullptr, true);
    c.closeGPS();
    // One sheet each for Cancel, Yes and No; the last close found nothing changed and added none.
    EXPECT_EQ(m_sheets.size(), 3u);
    EXPECT_FALSE(c.window()->isVisible());
}

TEST_F(GpsWindow, AnotherDeviceStopsGpsWithTheCloseSetting)
{
    ASSERT_TRUE(corvilo::UserDefaults::setValue(QStringLiteral("GPSCloseSetting"), 1));
    QXGPSWindowController& c = shown();
    EXPECT_EQ(c.deviceID(), 1);
    c.startGPS();
    // Asking again for device 1 must not interrupt a running receiver, even with the close setting
    // on.
    c.showGPSWindowFor(1, QStringLiteral("ttyUSB0"), nullptr, false);
    EXPECT_TRUE(c.gpsActive()) << "same device";
    c.showGPSWindowFor(7, QStringLiteral("ttyACM0"), nullptr, false);
    EXPECT_FALSE(c.gpsActive());
    EXPECT_EQ(c.deviceID(), 7);
    EXPECT_EQ(c.portName(), QStringLiteral("ttyACM0"));
}

TEST_F(GpsWindow, SavesTheLogOrAlerts)
{
    QXGPSWindowController& c = shown();
    QString proposed;
    QString target = m_root.filePath(QStringLiteral("GPS data.txt"));
    // The target is captured by reference, so assigning a new path further down redirects the
    // second save.
    c.setSavePathProvider([&](QWidget*, const QString& name) {
        proposed = name;
        return target;
    });
    c.updateGPSLog(QStringLiteral("$GPGGA,1\n"));
    c.updateGPSLog(QStringLiteral("$GPRMC,2\n"));
    EXPECT_EQ(c.lineCount(), 2u);
    click("saveButton");
    EXPECT_EQ(proposed, QStringLiteral("GPS data.txt"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The lines are written as they were received, with their own line ends and nothing added.
    EXPECT_EQ(f.readAll(), QByteArray("$GPGGA,1\n$GPRMC,2\n"));
    EXPECT_TRUE(m_sheets.empty());

    // The folder "missing" does not exist, so the file cannot be created and the save fails.
    target = m_root.filePath(QStringLiteral("missing/GPS data.txt"));
    click("saveButton");
    ASSERT_EQ(m_sheets.size(), 1u);
    EXPECT_EQ(m_sheets[0].title, QStringLiteral("Error !"));
    EXPECT_EQ(m_sheets[0].text, QStringLiteral("Saving GPS data failed!"));
    EXPECT_EQ(m_sheets[0].buttons, QStringList{"Dismiss !"});
    // A failed save keeps the log, so the user can try another place.
    EXPECT_EQ(c.gpsLogView()->listViewImp()->count(), 2);

    click("clearButton");
    EXPECT_EQ(c.gpsLogView()->listViewImp()->count(), 0);
    EXPECT_EQ(c.lineCount(), 2u) << "clearing the log keeps the count";
}

TEST_F(GpsWindow, MapRequests)
{
    ASSERT_TRUE(corvilo::UserDefaults::setValue(QStringLiteral("UrlForMapping"), QStringLiteral("maps.test")));
    QXGPSWindowController& c = shown();
    c.updateWindow(fix(-33.8568, 151.2153, 10));
    click("mapCurrentPosition");
    ASSERT_EQ(m_urls.size(), 1u);
    // Coordinates have six decimals in single precision: the nearest such value to 151.2153 prints
    // as 151.215302, where a double would give 151.215300.
    EXPECT_EQ(m_urls[0].toString(QUrl::FullyEncoded),
              QStringLiteral("http://maps.test/maps?ll=-33.856800,151.215302&t=m&z=13&q=-33.856800,151.215302"));

    // Needs three kinds of escape: the accented letter becomes its two UTF-8 bytes, the blank %20,
    // and the percent sign, which starts no valid escape, %25.
    child<QLineEdit>("searchTerm")->setText(QStringLiteral("Café 50%"));
    c.searchAtCurrentPosition();
    ASSERT_EQ(m_urls.size(), 2u);
    EXPECT_EQ(m_urls[1].toString(QUrl::FullyEncoded),
              QStringLiteral("http://maps.test/maps?ll=-33.856800,151.215302&t=s&z=13&q=Caf%C3%A9%2050%25"
                             "&near=-33.856800,151.215302"))
        << m_urls[1].toString(QUrl::FullyEncoded).toStdString();
    // An escape already in the term is not escaped twice.
    c.searchWith(QStringLiteral("Train%20Station"));
    EXPECT_TRUE(m_urls.back().toString(QUrl::FullyEncoded).contains(QStringLiteral("q=Train%20Station&near")));

    // A category: the selected row, with the field emptied.
    child<QLineEdit>("searchTerm")->clear();
    selectRow(0);
    // Cleared once more after the selection, so the term can come from nowhere but the selected
    // row.
    child<QLineEdit>("searchTerm")->clear();
    c.searchAtCurrentPosition();
    EXPECT_TRUE(m_urls.back().toString(QUrl::FullyEncoded).contains(QStringLiteral("q=Airport&near")));

    // A host with blanks makes no valid address: nothing opens.
    const size_t before = m_urls.size();
    auto* url = child<QLineEdit>("urlForMapping");
    url->setText(QStringLiteral("my maps"));
    // setText() does not send editingFinished, so it is sent by hand to make the window store the
    // host.
    Q_EMIT url->editingFinished();
    EXPECT_EQ(corvilo::UserDefaults::stringValue(QStringLiteral("UrlForMapping")), QStringLiteral("my maps"));
    // The unusable host is stored as typed; it is the request that finds the address invalid and
    // opens nothing.
    c.mapCurrentPosition();
    EXPECT_EQ(m_urls.size(), before);
}

TEST_F(GpsWindow, Screenshot)
{
    QXGPSWindowController& c = shown();
    c.startGPS();
    c.updateWindow(fix(-37.7848, 175.3149, 60.2));
    // Thirty lines give the Log tab, shown in the picture, some content.
    for (int i = 0; i < 30; ++i)
        c.updateGPSLog(QStringLiteral("$GPGGA,040712.000,3747.0876,S,17518.8937,E,1,7,1.1,60.2,M,,,,0000\n"));
    auto* tabs = child<QTabWidget>("tabView");
    tabs->setCurrentIndex(tabs->indexOf(child("Log")));
    c.window()->resize(560, 600);
    // Saving a picture does not create folders, so the target folder is made first.
    QDir().mkpath(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    // Checks that the picture was written, not what it looks like.
    EXPECT_TRUE(c.window()->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/gps_window.png")));
}
