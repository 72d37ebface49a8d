// The preferences window's logic: its toolbar, the panes, loading and storing the controls from
// and to the shared preferences, checking the numeric fields while the user types, and telling the
// product's other programs that the preferences changed.
#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QToolBar;
class QWidget;
class QXDistributedNotificationCenter;

namespace cvl {

class QXCVLPreferencesCore;
class QXCVLPreferencesCtrl;
class QXCVLPrefsNumberValidator;

// What the manager asks of the rest of the application (the defaults read the process's own).
struct QXCVLPreferencesEnvironment {
    // The application repository's value at a key path.
    std::function<QVariant(const QString& path)> repositoryValue;
    // The software updater's update feature.
    std::function<bool()> updateFeatureActivated;
    // Where the change notification goes (the session bus's centre when none).
    QXDistributedNotificationCenter* notifications = nullptr;
    // Today, for a period started without a date.
    std::function<QDate()> today;
    // The core's profile change and update page.
    std::function<void()> changeProfile;
    std::function<void(QObject* sender)> checkForUpdate;
    // The main window, which the preferences window stays in front of.
    std::function<QWidget*()> mainWindow;
};

class QXCVLPreferencesManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char kToolbarIdentifier[] = "CVLPreferencesToolbar";
    static constexpr const char kPrefsChangedNotification[] = "QXCVLPrefsChangedNotification";
    static constexpr const char kPrefsChangedObject[] = "corvilo_prefs";

    using Environment = QXCVLPreferencesEnvironment;

    QXCVLPreferencesManager() : QXCVLPreferencesManager(Environment()) {}
    explicit QXCVLPreferencesManager(Environment environment);
    ~QXCVLPreferencesManager() override;

    // The process's manager.
    static QXCVLPreferencesManager& getInstance();
    // The environment whose profile change and update page are those of the core `core` gives.
    static QXCVLPreferencesEnvironment coreEnvironment(std::function<QXCVLPreferencesCore*()> core);

    // Loads the product's preferences file into the shared storage.
    void loadValues();
    bool valuesWereLoaded() const { return m_valuesWereLoaded; }
    // Shows the window (made on first use).
    void showWindow();
    QXCVLPreferencesCtrl* windowController();

    // Builds the toolbar once per manager and puts it on the window; later calls return it.
    QToolBar* setToolbar(QWidget* window);
    // Loads the controls, selects "General" and sizes the window for it.
    void showPrefs(QXCVLPreferencesCtrl* ctrl);
    QStringList getItems() const;
    QAction* toolbarItem(const QString& identifier) const;

    void generalPrefs();
    void advancedPrefs();
    void periodsPrefs();
    void updatePrefs();
    void connectionPrefs();
    void checkForUpdate(QObject* sender);
    void switchToView(QWidget* pane);

    void loadValues(QXCVLPreferencesCtrl* ctrl);
    void storeValues(QXCVLPreferencesCtrl* ctrl);
    void loadValidators(QXCVLPreferencesCtrl* ctrl);
    void loadUpdateValues(QXCVLPreferencesCtrl* ctrl);
    // False, with the last accepted value (or nothing) put back, when the field's check refuses
    // the text; true for a field without a check.
    bool validatePreferenceValue(const QString& text, QWidget* control);

    // OK: stores, ends a modal run and posts the change notification.
    void processPrefs(QXCVLPreferencesCtrl* ctrl);
    // Undoes a reset that was not stored and aborts a modal run.
    void cancelPrefs();
    int runModalForWindow(QWidget* window);
    // Removes every preference (undoable until stored) and shows the defaults.
    void resetDefaultPrefs(QXCVLPreferencesCtrl* ctrl);

    void selectIntervalType(int type, QXCVLPreferencesCtrl* ctrl);
    int getCurrentCheckIntervalType(QXCVLPreferencesCtrl* ctrl) const;
    int getCurrentCheckInterval(QXCVLPreferencesCtrl* ctrl) const;

private:
    QVariant repositoryValue(const char* path) const;
    bool updateFeature() const;
    QAction* makeItem(const QString& identifier, const QString& label, const QString& toolTip,
                      const QString& image, void (QXCVLPreferencesManager::*action)());
    void keepInFrontOfMainWindow(QWidget* window) const;
    // Marks the toolbar item of the pane on show.
    void markShownPane();

    Environment m_env;
    QPointer<QToolBar> m_toolbar;
    std::map<QString, QPointer<QAction>> m_toolbarItems;
    QPointer<QXCVLPreferencesCtrl> m_ctrl;
    std::unique_ptr<QXCVLPreferencesCtrl> m_ownWindow;
    std::map<int, std::unique_ptr<QXCVLPrefsNumberValidator>> m_validators;
    bool m_valuesWereLoaded = false;
};

}  // namespace cvl
