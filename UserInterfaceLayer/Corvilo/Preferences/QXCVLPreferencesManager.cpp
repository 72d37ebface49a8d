/*
 * Moves preference values between one shared storage object and the widgets of a window that shows
 * one pane at a time. The window is built on first request: the toolbar comes first, then the
 * stored values are loaded into the controls and the General pane is fitted. Toolbar actions swap
 * panes by reparenting them, and the window's height follows the pane. Confirming copies the
 * controls back to the storage, writes it out and then posts a notification. Application services
 * are reached through replaceable callbacks, some of which get defaults in the constructor.
 */
#include "QXCVLPreferencesManager.h"

#include "QXControls/QXWindowPlacement.h"

#include "QXCVLPreferencesCore.h"
#include "QXCVLPreferencesCtrl.h"
#include "QXValidator.h"
#include "core/QXCVLStrings.h"
#include "windows/QXCVLController.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/paths.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <memory>
#include <vector>

namespace cvl {
namespace {

using Storage = qxnetworker::QXCVLPreferencesStorage;

// Update intervals are stored in seconds but shown in days, so this factor converts both ways: 10
// days are 864000 seconds.
constexpr int kOneDay = 86400;

Storage& storage() { return *Storage::getInstance(); }
// A key with no value is expected to give an invalid QVariant, which converts to false, 0 or an
// empty string. Callers that must tell "not stored" from such a value test isValid() first.
QVariant pref(const char* key) { return storage().getValueForPreference(QLatin1String(key)); }
void setPref(const QVariant& value, const char* key) { storage().setValue(value, QLatin1String(key)); }
bool boolPref(const char* key) { return pref(key).toBool(); }

void loadCheck(QCheckBox* box, const char* key) { box->setChecked(boolPref(key)); }
void storeCheck(QCheckBox* box, const char* key) { setPref(box->isChecked(), key); }

// Reads an optional sign and the digits after it, ignoring whatever follows: "15 min" gives 15 and
// "-3x" gives -3. Text with no leading number gives 0.
qint64 fieldInteger(QWidget* field)
{
    QString text = QXCVLPreferencesCtrl::fieldText(field).trimmed();
    // The leading integer of the text, as a number field reads it.
    qsizetype end = 0;
    if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
        ++end;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    // toLongLong() returns 0 when the conversion fails, which covers an empty text, a lone sign
    // and a number too large for 64 bits.
    return text.left(end).toLongLong();
}

}  // namespace

// Fills in the repository, update feature and date callbacks where the caller left them empty, so
// later code calls these three without a test. The profile, update page and main window callbacks
// may stay empty and are tested at each use.
QXCVLPreferencesManager::QXCVLPreferencesManager(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.repositoryValue) {
        // An exception derived from std::exception becomes an invalid QVariant, so a flag that
        // can't be read counts as false instead of stopping the toolbar or the load.
        m_env.repositoryValue = [](const QString& path) -> QVariant {
            try {
                return qxnetworker::QXCVLAppRepository().getRepositoryValueForPath(path);
            } catch (const std::exception&) {
                return QVariant();
            }
        };
    }
    // Capturing `this` works because the callback is stored in the manager's own m_env. It goes
    // through m_env.repositoryValue, so a caller that supplies just that callback also decides the
    // update feature.
    if (!m_env.updateFeatureActivated) {
        // The software updater's reading: the repository's "corvilo/UpdateFeatureActivated".
        m_env.updateFeatureActivated = [this] {
            return m_env.repositoryValue(QStringLiteral("corvilo/UpdateFeatureActivated")).toBool();
        };
    }
    if (!m_env.today)
        m_env.today = [] { return QDate::currentDate(); };
}

// Takes a function rather than a pointer so that the core is looked up at the time of each call.
// While there is no core, the callbacks do nothing or return a null window. The callbacks not set
// here are filled in by the constructor.
QXCVLPreferencesEnvironment QXCVLPreferencesManager::coreEnvironment(std::function<QXCVLPreferencesCore*()> core)
{
    Environment env;
    // The core's profile change: disconnected first, then the configurator.
    env.changeProfile = [core] {
        if (QXCVLPreferencesCore* c = core())
            c->cvlChangeProfile();
    };
    env.mainWindow = [core]() -> QWidget* {
        QXCVLPreferencesCore* c = core();
        return c && c->getQXCVLController() ? c->getQXCVLController()->getMainWindow() : nullptr;
    };
    // The button stands in for the update feature: it opens the edition's update page.
    env.checkForUpdate = [core](QObject*) {
        if (QXCVLPreferencesCore* c = core())
            c->checkForUpdate();
    };
    return env;
}

// Defined here rather than in the header because the unique_ptr members need the complete window
// and validator types to delete them, and the header only forward-declares those.
QXCVLPreferencesManager::~QXCVLPreferencesManager() = default;

QVariant QXCVLPreferencesManager::repositoryValue(const char* path) const
{
    return m_env.repositoryValue(QLatin1String(path));
}

bool QXCVLPreferencesManager::updateFeature() const { return m_env.updateFeatureActivated(); }

void QXCVLPreferencesManager::loadValues()
{
    storage().load(QLatin1String(Storage::kSharedPreferencesFile));
    // Set after load() returns, so a load that throws leaves the flag as it was.
    m_valuesWereLoaded = true;
}

// Returns the window in use, creating one if m_ctrl is null. The toolbar has to be in place before
// showPrefs(), which marks the General item and computes the window height from the layout.
// showPrefs() also sets m_ctrl, so the next call skips the creation.
QXCVLPreferencesCtrl* QXCVLPreferencesManager::windowController()
{
    if (!m_ctrl) {
        m_ownWindow = std::make_unique<QXCVLPreferencesCtrl>(*this);
        setToolbar(m_ownWindow.get());
        showPrefs(m_ownWindow.get());
    }
    return m_ctrl;
}

void QXCVLPreferencesManager::keepInFrontOfMainWindow(QWidget* window) const
{
    QWidget* main = m_env.mainWindow ? m_env.mainWindow() : nullptr;
    // Without a main window there is nothing to stay in front of. A window also can't be its own
    // transient parent, and one embedded in the main window needs no such link.
    if (!main || main == window || main->isAncestorOf(window))
        return;
    // A window of the main window's: the window manager keeps it above the main window, which
    // comes to the front by itself when the connection changes.
    window->winId();
    // winId() forces the native window to be created. Before that, windowHandle() can be null for
    // a widget that was never shown, and the link below would be skipped.
    main->winId();
    if (window->windowHandle() && main->windowHandle())
        window->windowHandle()->setTransientParent(main->windowHandle());
}

void QXCVLPreferencesManager::showWindow()
{
    if (QXCVLPreferencesCtrl* ctrl = windowController()) {
        // Done before show(), so the window already has its transient parent when it first
        // appears.
        keepInFrontOfMainWindow(ctrl);
        ctrl->show();
        ctrl->raise();
        ctrl->activateWindow();
    }
}

// Creates an action and records it under its identifier, but does not place it on the toolbar;
// setToolbar() does that later, in display order. m_toolbar must already exist because it becomes
// the action's parent and so owns it.
QAction* QXCVLPreferencesManager::makeItem(const QString& identifier, const QString& label, const QString& toolTip,
                                           const QString& image, void (QXCVLPreferencesManager::*action)())
{
    auto* item = new QAction(L(label.toUtf8().constData()), m_toolbar);
    item->setObjectName(identifier);
    item->setToolTip(L(toolTip.toUtf8().constData()));
    // The panes' items mark the pane on show; the others only act.
    item->setCheckable(action != &QXCVLPreferencesManager::connectionPrefs);
    const QString file = QDir(corvilo::paths::shareDir()).filePath(image);
    // An item whose image file is absent simply has no icon; its text still shows.
    if (QFileInfo::exists(file))
        item->setIcon(QIcon(file));
    // triggered comes from user activation and not from setChecked(), so markShownPane() can check
    // an item without starting another pane switch.
    connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
    m_toolbarItems[identifier] = item;
    return item;
}

QToolBar* QXCVLPreferencesManager::setToolbar(QWidget* window)
{
    // m_toolbar is a QPointer, so it turns null if the toolbar is destroyed with its window, and
    // the next call then builds a new one.
    if (m_toolbar)
        return m_toolbar;
    auto* ctrl = qobject_cast<QXCVLPreferencesCtrl*>(window);
    m_toolbar = new QToolBar(window);
    m_toolbar->setObjectName(QLatin1String(kToolbarIdentifier));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    // An action group is exclusive by default: checking one pane's item unchecks the previous one.
    auto* group = new QActionGroup(m_toolbar);

    makeItem(QStringLiteral("General"), QStringLiteral("General"), QStringLiteral("Show panel for general preferences"),
             QStringLiteral("GeneralPreferences.tiff"), &QXCVLPreferencesManager::generalPrefs);
    makeItem(QStringLiteral("Advanced"), QStringLiteral("Advanced"), QStringLiteral("Show panel for advanced preferences"),
             QStringLiteral("apps_32x32.png"), &QXCVLPreferencesManager::advancedPrefs);
    makeItem(QStringLiteral("Periods"), QStringLiteral("Statistics"), QStringLiteral("Show periods preferences"),
             QStringLiteral("PeriodsPreferences.png"), &QXCVLPreferencesManager::periodsPrefs);
    if (repositoryValue("/corvilo/Skin/Preferences/HasConfiguratorButton").toBool()) {
        QAction* item = makeItem(QStringLiteral("Connection"), QStringLiteral("kSettingsToolbarIdentifier_Connection"),
                                 QStringLiteral("Show connection preferences"),
                                 QStringLiteral("ConnectionPreferences.tiff"), &QXCVLPreferencesManager::connectionPrefs);
        item->setProperty("paletteLabel", L("Connection"));
    }
    if (updateFeature()) {
        makeItem(QStringLiteral("Update"), QStringLiteral("Update"), QStringLiteral("Show update preferences"),
                 QStringLiteral("cvlUpdate"), &QXCVLPreferencesManager::updatePrefs);
    }

    // The order on screen comes from getItems() and not from the creation order above, so Periods
    // stands before Advanced. Identifiers without an action are skipped, as happens to "Update"
    // when the feature is off.
    for (const QString& identifier : getItems()) {
        auto it = m_toolbarItems.find(identifier);
        if (it == m_toolbarItems.end() || !it->second)
            continue;
        // Connection is not checkable and stays out of the group, so clicking it leaves the mark
        // on the pane that is still showing.
        if (it->second->isCheckable())
            group->addAction(it->second);
        m_toolbar->addAction(it->second);
    }

    if (!updateFeature() && repositoryValue("/corvilo/Skin/HasUpdateButton").toBool()) {
        // The update check as a button at the end of the toolbar.
        auto* button = new QPushButton(L("Check for Update"), m_toolbar);
        button->setObjectName(QStringLiteral("checkForUpdateButton"));
        // The width is that of the label plus six wide letters and an "s" as padding: "Check for
        // Update" is measured as "WWWCheck for UpdatesWWW". A longer translation therefore widens
        // the button as well.
        const QString measure = QStringLiteral("WWW%1sWWW").arg(button->text());
        const int w = QFontMetrics(m_toolbar->font()).horizontalAdvance(measure);
        button->setFixedSize(w, 32);
        connect(button, &QPushButton::clicked, this, [this, button] { checkForUpdate(button); });
        // addWidget() hands the button to the toolbar and returns the action that represents it.
        // Recording that under "Update" lets toolbarItem() find it, and as it is not checkable,
        // markShownPane() passes over it.
        QAction* item = m_toolbar->addWidget(button);
        item->setObjectName(QStringLiteral("Update"));
        m_toolbarItems[QStringLiteral("Update")] = item;
    }

    // Any other kind of window just becomes the toolbar's parent; the toolbar is not put into a
    // layout there.
    if (ctrl)
        ctrl->contentLayout()->insertWidget(0, m_toolbar);
    return m_toolbar;
}

// Gives identifiers in display order. "Update" is listed even when no such item exists, so callers
// must allow for toolbarItem() returning null.
QStringList QXCVLPreferencesManager::getItems() const
{
    QStringList items{QStringLiteral("General"), QStringLiteral("Periods"), QStringLiteral("Advanced")};
    if (repositoryValue("/corvilo/Skin/Preferences/HasConfiguratorButton").toBool())
        items << QStringLiteral("Connection");
    items << QStringLiteral("Update");
    return items;
}

QAction* QXCVLPreferencesManager::toolbarItem(const QString& identifier) const
{
    auto it = m_toolbarItems.find(identifier);
    return it == m_toolbarItems.end() ? nullptr : it->second.data();
}

// Loads the controls before adopting the window as m_ctrl, then places the General pane and fits
// the height to it. Pane actions do nothing until this has run, because they check m_ctrl.
void QXCVLPreferencesManager::showPrefs(QXCVLPreferencesCtrl* ctrl)
{
    loadValues(ctrl);
    m_ctrl = ctrl;
    QWidget* window = ctrl->getWindow();
    // Applies fonts and style now, so the sizes read below are not changed by a later polish.
    window->ensurePolished();
    const QSize content = window->size();

    ctrl->generalView->setParent(ctrl->prefsTabView);
    const QSize g = ctrl->generalView->size();
    // The fixed size of the container is what the window's layout sees, so it has to follow the
    // pane before the size hint is computed.
    ctrl->prefsTabView->setFixedSize(g);
    ctrl->generalView->setGeometry(0, 0, g.width(), g.height());
    // Changing a widget's parent hides it, so it must be shown explicitly. markShownPane() then
    // relies on that state.
    ctrl->generalView->show();
    markShownPane();
    // The toolbar, the pane and the buttons: no room beyond what they take.
    window->layout()->invalidate();
    window->layout()->activate();
    // The width stays as it was on entry; only the height is taken from the layout.
    window->resize(content.width(), window->layout()->sizeHint().height());
    QXWindowPlacement::keepOnScreen(window);
}

void QXCVLPreferencesManager::generalPrefs() { if (m_ctrl) switchToView(m_ctrl->generalView); }
void QXCVLPreferencesManager::advancedPrefs() { if (m_ctrl) switchToView(m_ctrl->advancedView); }
void QXCVLPreferencesManager::periodsPrefs() { if (m_ctrl) switchToView(m_ctrl->statisticView); }
void QXCVLPreferencesManager::updatePrefs() { if (m_ctrl) switchToView(m_ctrl->updateView); }

void QXCVLPreferencesManager::connectionPrefs()
{
    if (m_env.changeProfile)
        m_env.changeProfile();
}

void QXCVLPreferencesManager::checkForUpdate(QObject* sender)
{
    if (m_env.checkForUpdate)
        m_env.checkForUpdate(sender);
}

// Replaces the pane in the container and changes the window's height by the difference between the
// two panes. Choosing the pane already on show gives a difference of zero.
void QXCVLPreferencesManager::switchToView(QWidget* pane)
{
    if (!m_ctrl || !pane)
        return;
    QWidget* window = m_ctrl->getWindow();
    window->show();
    QRect frame = window->geometry();
    QWidget* old = nullptr;
    // isHidden() reports whether the widget itself was hidden, regardless of its ancestors'
    // visibility, which makes it the right test for the current pane.
    for (QObject* child : m_ctrl->prefsTabView->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden())
            old = w;
    const int oldHeight = old ? old->height() : m_ctrl->prefsTabView->height();
    if (old && old != pane) {
        old->hide();
        // Taking the pane out of the container keeps it from being found as the current one next
        // time. It has no Qt parent while detached, so deleting the window's widget tree does not
        // reach it by itself.
        old->setParent(nullptr);  // kept for later
    }
    pane->setParent(m_ctrl->prefsTabView);
    const QSize n = pane->size();
    m_ctrl->prefsTabView->setFixedSize(n);
    pane->setGeometry(0, 0, n.width(), n.height());
    pane->show();
    // The window's top edge stays; it grows or shrinks downwards.
    frame.setHeight(frame.height() - (oldHeight - n.height()));
    window->setGeometry(frame);
    QXWindowPlacement::keepOnScreen(window);
    markShownPane();
}

// Derives the mark from the widgets instead of a stored index: a pane counts as shown when it sits
// in the container and is not hidden. Call it after the pane has been reparented and shown.
void QXCVLPreferencesManager::markShownPane()
{
    if (!m_ctrl)
        return;
    const std::pair<const char*, QWidget*> panes[] = {{"General", m_ctrl->generalView},
                                                      {"Advanced", m_ctrl->advancedView},
                                                      {"Periods", m_ctrl->statisticView},
                                                      {"Update", m_ctrl->updateView}};
    for (const auto& [identifier, pane] : panes) {
        if (!pane || pane->parentWidget() != m_ctrl->prefsTabView || pane->isHidden())
            continue;
        if (QAction* item = toolbarItem(QLatin1String(identifier)); item && item->isCheckable())
            item->setChecked(true);
    }
}

void QXCVLPreferencesManager::loadValues(QXCVLPreferencesCtrl* c)
{
    // The controls take the stored values as they are; their actions answer the user's changes.
    std::vector<std::unique_ptr<QSignalBlocker>> quiet;
    // Goes through the panes one by one because a detached pane is not a child of the window and a
    // search from there would miss it. Only buttons are silenced; combo boxes, line edits and the
    // slider still emit their signals. The blockers last until the method returns.
    for (QWidget* view : {c->generalView, c->advancedView, c->statisticView, c->updateView}) {
        for (QAbstractButton* b : view ? view->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
            quiet.push_back(std::make_unique<QSignalBlocker>(b));
    }
    loadCheck(c->whenPCCardInserted, "AppStartsWhenPCCardIsInserted");
    loadCheck(c->whenPCCardInAndSystemAwake, "AppStartsWhenPCCardInAndSystemAwakes");
    loadCheck(c->showMainWinWhenAppStarts, "ShowMainWinWhenAppStarts");
    loadCheck(c->warnWhenClosingMainWin, "WarnWhenClosingMainWin");
    loadCheck(c->warnWhenConnAndRoaming, "WarnWhenConnectingInRoaming");

    struct Limit {
        QCheckBox* flag;
        const char* flagKey;
        QWidget* field;
        const char* valueKey;
    };
    for (const Limit& l : {Limit{c->flagOnIdleAfter, "DropConnectionOnIdle", c->idleTime, "ConnectionIdleTime"},
                           Limit{c->flagDropConnAfter, "DropConnOnTimeLimit", c->limitTimeField, "ConnectionTimeLimit"},
                           Limit{c->flagBytesLimit, "DropConnOnBytesLimit", c->limitBytesField, "ConnectionBytesLimit"},
                           Limit{c->promptToMaintainConn, "PromptConnection", c->promptTime, "PromptConnectionPeriod"}}) {
        loadCheck(l.flag, l.flagKey);
        // The check box's signal is blocked here, so the enabled state of its field has to be set
        // by hand.
        l.field->setEnabled(l.flag->isChecked());
        // A list shows a number it offers: a stored value that no field accepts (0) shows the
        // list's first choice.
        const qint64 value = pref(l.valueKey).toLongLong();
        auto* list = qobject_cast<QComboBox*>(l.field);
        QXCVLPreferencesCtrl::setFieldText(l.field, value <= 0 && list && list->count() > 0 ? list->itemText(0)
                                                                                           : QString::number(value));
    }

    loadCheck(c->connectAutomaticaly, "AutomaticalyConnect");
    loadCheck(c->showCVLWindowOnTop, "ShowMainWindowAlwaysOnTop");
    loadCheck(c->makeCVLWindowTransparent, "MakeMainWindowTransparentIfInactive");
    loadCheck(c->showCVLStatusInMenuBar, "ShowCVLStatusInMenuBar");

    if (const QVariant alpha = pref("AlphaValueForMainWindow"); alpha.isValid())
        c->alphaSlider->setValue(static_cast<int>(std::lround(alpha.toDouble() * 100)));
    if (const QVariant secs = pref("InactiveTimeOutSeconds"); secs.isValid())
        c->inactiveTimeoutSecs->setText(QString::number(secs.toInt()));
    // Called directly because the blocked check box does not announce its new state.
    c->showCVLWindowOnTopSelect(c->showCVLWindowOnTop);

    // A type that was never stored reads as 0 and selects "no period". An unknown number leaves
    // the current choice alone.
    switch (pref("TypeOfPeriod").toLongLong()) {
    case 0:
        c->noPeriodSelect();
        break;
    case 1:
        c->autoResetOnSelect();
        break;
    case 2:
        c->otherPeriodSelect();
        break;
    default:
        break;
    }
    if (const QVariant day = pref("DayOfMonth"); day.isValid())
        QXCVLPreferencesCtrl::setFieldText(c->dayOfMonth, QString::number(day.toLongLong()));
    if (const QVariant days = pref("NumberOfDays"); days.isValid())
        QXCVLPreferencesCtrl::setFieldText(c->numberOfDays, QString::number(days.toLongLong()));
    // A unit the pop-up does not offer leaves it on its own item.
    if (const QVariant atom = pref("AtomOfPeriod");
        atom.isValid() && atom.toLongLong() >= 0 && atom.toLongLong() < c->atomOfPeriod->count())
        c->atomOfPeriod->setCurrentIndex(static_cast<int>(atom.toLongLong()));
    if (const QVariant date = pref("StartOrResetDate"); date.isValid())
        c->resetDate->setText(date.toString());

    QString page = pref("OpenHomePage").toString();
    // Tests for a missing value rather than an empty one: a page the user cleared stays empty,
    // while one never stored falls back to the repository's home page.
    if (!pref("OpenHomePage").isValid())
        page = repositoryValue("/corvilo/Web/HomePage").toString();
    c->textOpenWebPage->setText(page);
    c->textOpenWebPage->setEnabled(true);
    loadCheck(c->checkmarkOpenWebPage, "OpenHomePageAutomatically");

    if (updateFeature())
        loadUpdateValues(c);
    loadValidators(c);
}

// Creates one validator per numeric field, keyed by the tag that validatePreferenceValue() reads
// from the widget. This happens once per manager; later loads keep the existing validators and
// what they have accepted so far.
void QXCVLPreferencesManager::loadValidators(QXCVLPreferencesCtrl*)
{
    if (!m_validators.empty())
        return;
    const std::pair<const char*, int> fields[] = {
        {"ConnectionIdleTime", QXCVLPreferencesCtrl::kIdleTimeTag},
        {"ConnectionTimeLimit", QXCVLPreferencesCtrl::kTimeLimitTag},
        {"ConnectionBytesLimit", QXCVLPreferencesCtrl::kBytesLimitTag},
        {"PromptConnectionPeriod", QXCVLPreferencesCtrl::kPromptTimeTag},
        {"DayOfMonth", QXCVLPreferencesCtrl::kDayOfMonthTag},
        {"NumberOfDays", QXCVLPreferencesCtrl::kNumberOfDaysTag},
        {"InactiveTimeOutSeconds", QXCVLPreferencesCtrl::kInactiveTimeoutTag},
    };
    for (const auto& [key, tag] : fields) {
        auto validator = std::make_unique<QXCVLPrefsNumberValidator>();
        // Passing the stored number through the check gives the validator a first accepted value
        // to go back to when the user types something it refuses.
        if (const QVariant value = pref(key); value.isValid())
            validator->validateValue(QString::number(value.toLongLong()));
        m_validators[tag] = std::move(validator);
    }
}

bool QXCVLPreferencesManager::validatePreferenceValue(const QString& text, QWidget* control)
{
    if (!control)
        return true;
    // The field is recognised by its dynamic "tag" property, so a new numeric field needs both
    // that property and an entry in loadValidators() to be checked.
    auto it = m_validators.find(control->property("tag").toInt());
    if (it == m_validators.end())
        return true;
    if (it->second->validateValue(text))
        return true;
    const QVariant last = it->second->revert();
    QXCVLPreferencesCtrl::setFieldText(control, last.isValid() ? last.toString() : QString());
    return false;
}

void QXCVLPreferencesManager::loadUpdateValues(QXCVLPreferencesCtrl* c)
{
    // Installed once, since this method runs at every load and the field would otherwise gather
    // another formatter as a child each time.
    if (!c->checkIntervalOtherTextField->validator())
        c->checkIntervalOtherTextField->setValidator(new QXLimitedNumStrFormatter(3, c->checkIntervalOtherTextField));
    const bool automatic = pref(Storage::kUpdateAutomaticChecks).toBool();
    c->enableAutomaticChecksButton->setChecked(automatic);
    // The interval choices can be used only while automatic checks are on.
    for (QRadioButton* r : {c->checkIntervalType30Button, c->checkIntervalType10Button, c->checkIntervalTypeOtherButton})
        r->setEnabled(automatic);
    if (!automatic)
        c->checkIntervalOtherTextField->setEnabled(false);
    const int type = pref(Storage::kUpdateCheckIntervalType).toInt();
    const int seconds = pref(Storage::kUpdateCheckInterval).toInt();
    selectIntervalType(type, c);
    if (type == 2) {
        // Whole days only: 604800 seconds show as 7, and a remainder below a day is dropped.
        c->checkIntervalOtherTextField->setText(QString::number(seconds / kOneDay));
        c->checkIntervalOtherTextField->setEnabled(automatic);
    } else {
        c->checkIntervalOtherTextField->clear();
        c->checkIntervalOtherTextField->setEnabled(false);
    }
}

// The type is an index: 0 for 30 days, 1 for 10 days, 2 for the user's own number.
// getCurrentCheckIntervalType() must keep the same mapping, as the number is what gets stored. The
// range test guards the array access, and other numbers are just logged.
void QXCVLPreferencesManager::selectIntervalType(int type, QXCVLPreferencesCtrl* c)
{
    QRadioButton* buttons[] = {c->checkIntervalType30Button, c->checkIntervalType10Button,
                               c->checkIntervalTypeOtherButton};
    for (QRadioButton* r : buttons)
        r->setChecked(false);
    if (type >= 0 && type <= 2)
        buttons[type]->setChecked(true);
    else
        qWarning("Update preferences error: Can't recognize an update interval type");
}

int QXCVLPreferencesManager::getCurrentCheckIntervalType(QXCVLPreferencesCtrl* c) const
{
    if (c->checkIntervalType30Button->isChecked())
        return 0;
    if (c->checkIntervalType10Button->isChecked())
        return 1;
    if (c->checkIntervalTypeOtherButton->isChecked())
        return 2;
    // With no button checked, the 30-day choice applies.
    return 0;
}

int QXCVLPreferencesManager::getCurrentCheckInterval(QXCVLPreferencesCtrl* c) const
{
    switch (getCurrentCheckIntervalType(c)) {
    case 0:
        return 30 * kOneDay;
    case 1:
        return 10 * kOneDay;
    default: {
        const qint64 days = fieldInteger(c->checkIntervalOtherTextField);
        // The three-digit limit set in loadUpdateValues() keeps the product within an int: 999
        // days are 86313600 seconds. A negative number becomes one day.
        return days < 0 ? kOneDay : static_cast<int>(days * kOneDay);  // at most 3 digits
    }
    }
}

// Copies the controls into the storage and writes it out once at the end. The keys and units must
// match those in loadValues(), or a setting will not come back as it was saved.
void QXCVLPreferencesManager::storeValues(QXCVLPreferencesCtrl* c)
{
    storeCheck(c->whenPCCardInserted, "AppStartsWhenPCCardIsInserted");
    storeCheck(c->whenPCCardInAndSystemAwake, "AppStartsWhenPCCardInAndSystemAwakes");
    storeCheck(c->showMainWinWhenAppStarts, "ShowMainWinWhenAppStarts");
    storeCheck(c->warnWhenClosingMainWin, "WarnWhenClosingMainWin");
    storeCheck(c->warnWhenConnAndRoaming, "WarnWhenConnectingInRoaming");
    storeCheck(c->flagOnIdleAfter, "DropConnectionOnIdle");
    storeCheck(c->flagDropConnAfter, "DropConnOnTimeLimit");
    storeCheck(c->flagBytesLimit, "DropConnOnBytesLimit");
    storeCheck(c->promptToMaintainConn, "PromptConnection");
    storeCheck(c->connectAutomaticaly, "AutomaticalyConnect");
    storeCheck(c->showCVLWindowOnTop, "ShowMainWindowAlwaysOnTop");
    storeCheck(c->makeCVLWindowTransparent, "MakeMainWindowTransparentIfInactive");
    storeCheck(c->showCVLStatusInMenuBar, "ShowCVLStatusInMenuBar");
    setPref(static_cast<float>(c->alphaSlider->value()) / 100.0f, "AlphaValueForMainWindow");
    setPref(static_cast<int>(fieldInteger(c->inactiveTimeoutSecs)), "InactiveTimeOutSeconds");
    // Limits are stored even while their check box is off, so the number is still there when the
    // user turns the limit on again.
    setPref(fieldInteger(c->idleTime), "ConnectionIdleTime");
    setPref(fieldInteger(c->limitTimeField), "ConnectionTimeLimit");
    setPref(fieldInteger(c->limitBytesField), "ConnectionBytesLimit");
    setPref(fieldInteger(c->promptTime), "PromptConnectionPeriod");

    // Only the chosen period's own settings are written; those of the other kind keep their stored
    // values. If none of the three buttons is checked, the stored type stays too.
    if (c->autoResetOn->isChecked()) {
        setPref(qint64(1), "TypeOfPeriod");
        setPref(fieldInteger(c->dayOfMonth), "DayOfMonth");
    } else if (c->otherPeriod->isChecked()) {
        setPref(qint64(2), "TypeOfPeriod");
        // The position in the pop-up is the stored unit, so reordering its items would change the
        // meaning of saved preferences.
        setPref(qint64(c->atomOfPeriod->currentIndex()), "AtomOfPeriod");
        setPref(fieldInteger(c->numberOfDays), "NumberOfDays");
        QString date = c->resetDate->text();
        if (date.isEmpty())
            date = m_env.today().toString(QStringLiteral("dd.MM.yyyy"));
        setPref(date, "StartOrResetDate");
    } else if (c->noPeriod->isChecked()) {
        setPref(qint64(0), "TypeOfPeriod");
    }

    // With the feature off, the update settings already stored are left untouched.
    if (updateFeature()) {
        storeCheck(c->enableAutomaticChecksButton, Storage::kUpdateAutomaticChecks);
        setPref(getCurrentCheckIntervalType(c), Storage::kUpdateCheckIntervalType);
        setPref(getCurrentCheckInterval(c), Storage::kUpdateCheckInterval);
    }
    storeCheck(c->checkmarkOpenWebPage, "OpenHomePageAutomatically");
    // Stored even when the text came from the repository, so after the first save the repository's
    // page is no longer used until the key is removed.
    setPref(c->textOpenWebPage->text(), "OpenHomePage");
    // A failed write is logged and not passed on, so processPrefs() still goes on to post its
    // notification.
    try {
        storage().store();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
}

void QXCVLPreferencesManager::processPrefs(QXCVLPreferencesCtrl* ctrl)
{
    // Storing comes before the notification, so a program that rereads the preferences on
    // receiving it can find the new values.
    storeValues(ctrl);
    QXDistributedNotificationCenter& center =
        m_env.notifications ? *m_env.notifications : QXDistributedNotificationCenter::defaultCenter();
    center.post(QLatin1String(kPrefsChangedNotification), QLatin1String(kPrefsChangedObject));
}

// Acts on the storage alone; the controls are not reloaded and the window is not closed here.
void QXCVLPreferencesManager::cancelPrefs() { storage().restoreRemovedPreferences(); }

// Blocks in the dialog's own event loop until it finishes and returns its result. A null pointer
// or a widget that is not a QDialog gives Rejected at once, without being shown.
int QXCVLPreferencesManager::runModalForWindow(QWidget* window)
{
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog)
        return QDialog::Rejected;
    const int result = dialog->exec();
    dialog->close();
    return result;
}

// Empties the storage and then reloads the controls from it, so they show what applies without
// stored values. Nothing is written out here, which is why cancelPrefs() can still bring the old
// values back.
void QXCVLPreferencesManager::resetDefaultPrefs(QXCVLPreferencesCtrl* ctrl)
{
    storage().removeAllPreferences();
    loadValues(ctrl);
}

QXCVLPreferencesManager& QXCVLPreferencesManager::getInstance()
{
    // Never destroyed: its window must not be deleted by the exit handlers, after the widgets'
    // own globals are gone; the process's end takes it.
    static QXCVLPreferencesManager* manager =
        new QXCVLPreferencesManager(coreEnvironment([] { return applicationPreferencesCore(); }));
    return *manager;
}

// Despite its name this can create the window: the first call builds and fills it through
// windowController(), without showing it.
QWidget* QXCVLController::findPreferencesWindow() const
{
    return QXCVLPreferencesManager::getInstance().windowController();
}

}  // namespace cvl
