// The main window's toolbar variant: the six image buttons (SMS, web, settings, GPS, help and the
// distributor's logo), the window sized by the edition and its contents scaled to the new width.
#include "QXCVLController.h"

#include "MyIconLoader.h"
#include "QXCVLWindowsCore.h"
#include "QXCVLMenuManager.h"
#include "core/QXCVLStrings.h"
#include "plugins/QXCVLPluginsContainer.h"

#include "QXControls/QXToolbarButton.h"
#include "QXControls/QXWindowPlacement.h"
#include "QXNetWorker/QXCVLRepository.h"

#include <QAction>
#include <QPixmap>
#include <QToolBar>

#include <cmath>

namespace cvl {
namespace {

// Each button identifier does several jobs: it is the item's object name, the key handed to the
// image loader and, except for the logo, the key of the localized label. Changing one of these
// strings affects all of those lookups.
const QString kSMS = QStringLiteral("kMain_ToolbarIdentifier_SMS");
const QString kWeb = QStringLiteral("kMain_ToolbarIdentifier_Web");
const QString kSettings = QStringLiteral("kMain_ToolbarIdentifier_Settings");
const QString kGPS = QStringLiteral("kMain_ToolbarIdentifier_GPS");
const QString kHelp = QStringLiteral("kMain_ToolbarIdentifier_Help");
const QString kOEMLogo = QStringLiteral("kMain_ToolbarIdentifier_OEMLogo");
const QString kFlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString kSpace = QStringLiteral("NSToolbarSpaceItem");
const QString kSeparator = QStringLiteral("NSToolbarSeparatorItem");
// Counted from zero in the default order: SMS 0, web 1, settings 2, GPS 3. updateToolbar inserts
// and removes at this position, so it has to change along with toolbarDefaultItemIdentifiers.
constexpr int kGPSIndex = 3;

int editionSize(const char* path, int fallback)
{
    QVariant v;
    try {
        v = qxnetworker::QXCVLAppRepository().getRepositoryValueForPath(QLatin1String(path));
    } catch (const std::exception&) {
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    // The fallback covers a missing entry, a repository that throws, text that is no number, and
    // zero or negative sizes. A width of "600" gives 600, a width of 0 gives the fallback of 440.
    return ok && n > 0 ? n : fallback;
}

}  // namespace

QStringList QXCVLController::toolbarDefaultItemIdentifiers()
{
    // The flexible space takes up the spare width and so pushes the logo to the far end.
    return {kSMS, kWeb, kSettings, kGPS, kHelp, kFlexibleSpace, kOEMLogo};
}

QStringList QXCVLController::toolbarAllowedItemIdentifiers()
{
    return {kSMS, kWeb, kSettings, kGPS, kHelp, kOEMLogo, kSeparator, kSpace, kFlexibleSpace};
}

QStringList QXCVLController::toolbarControlIdentifiers() { return {kSMS, kWeb, kSettings, kGPS, kHelp, kOEMLogo}; }

QImage QXCVLController::imageForIdentifer(const QString& identifier) const
{
    IconLoaderProtocol* loader = m_core ? m_core->iconLoader() : nullptr;
    if (!loader) {
        // Used when there is no core or the core has no loader; it is made once on first need and
        // then shared by later calls.
        static MyIconLoader own;
        loader = &own;
    }
    return loader->imageForIdentifer(identifier, QStringLiteral("MainWindow"));
}

float QXCVLController::calculateWindowHeight() const { return float(editionSize("/corvilo/Skin/MainWindow/Height", 280)); }
float QXCVLController::calculateWindowWidth() const { return float(editionSize("/corvilo/Skin/MainWindow/Width", 440)); }

QAction* QXCVLController::toolbarItemForItemIdentifier(const QString& identifier)
{
    // Items are created as children of the toolbar, so there can be none before the toolbar
    // exists.
    if (!m_toolbar)
        return nullptr;
    if (identifier == kFlexibleSpace || identifier == kSpace) {
        auto* spacer = new QWidget(m_toolbar);
        spacer->setSizePolicy(identifier == kFlexibleSpace ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                              QSizePolicy::Preferred);
        if (identifier == kSpace)
            spacer->setFixedWidth(8);
        // addWidget is called only to get an action that wraps the widget. Removing it takes it
        // out of the bar again but does not delete it, which leaves the position to the caller.
        QAction* item = m_toolbar->addWidget(spacer);
        m_toolbar->removeAction(item);
        item->setObjectName(identifier);
        return item;
    }
    if (identifier == kSeparator) {
        auto* item = new QAction(m_toolbar);
        item->setSeparator(true);
        item->setObjectName(identifier);
        return item;
    }

    // Items are 32 points high and keep the image's aspect ratio.
    QSize size(32, 32);
    const QImage image = imageForIdentifer(identifier);
    // A 96 by 64 image gives 96 * 32 / 64 = 48, so the button is 48 by 32. A square or missing
    // image keeps 32 by 32.
    if (!image.isNull() && image.width() != image.height())
        size = QSize(int(std::lround(image.width() * 32.0 / image.height())), 32);
    auto* button = new QXToolbarButton(m_toolbar);
    button->setObjectName(identifier);
    button->setFixedSize(size);
    // The aspect ratio can be ignored here because the size was already worked out from it.
    // Without an image the button still takes its place.
    if (!image.isNull())
        button->setImage(QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    QAction* item = m_toolbar->addWidget(button);
    m_toolbar->removeAction(item);  // placed by the caller
    item->setObjectName(identifier);
    // The logo gets no text and no tool tip and starts disabled; the other items start enabled.
    if (identifier != kOEMLogo) {
        const QString label = QXCVLStrings::localized(identifier);
        item->setText(label);
        item->setToolTip(label);
        button->setToolTip(label);
        button->enable();
    } else {
        button->disable();
    }
    // Identifier and button are captured by value because the handler runs long after this method
    // has returned. With the controller as context, the connection ends when either side is
    // destroyed.
    connect(button, &QXToolbarButton::actionSent, this, [this, identifier, button] {
        if (identifier == kSMS)
            openSMS(button);
        else if (identifier == kWeb)
            openBrowser();
        else if (identifier == kSettings)
            cvlPreferences();
        else if (identifier == kGPS)
            openGPS(button);
        else if (identifier == kHelp)
            cvlHelp();
        else if (identifier == kOEMLogo)
            openOEMLogo();
    });
    return item;
}

void QXCVLController::setupToolbar()
{
    QWidget* window = getMainWindow();
    // A second run would scale the already scaled views once more, so an existing toolbar ends the
    // method.
    if (!window || m_toolbar)
        return;
    // 1. The toolbar in place of the window file's button bar.
    m_toolbar = new QToolBar(window);
    m_toolbar->setObjectName(QLatin1String(kToolbarIdentifier));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (QWidget* bar = getToolbarView())
        bar->hide();
    for (const QString& identifier : toolbarDefaultItemIdentifiers())
        if (QAction* item = toolbarItemForItemIdentifier(identifier))
            m_toolbar->addAction(item);
    // 2.-3. The edition's size; both factors follow the width.
    const int w0 = window->width();
    const int newHeight = int(calculateWindowHeight());
    const int newWidth = int(calculateWindowWidth());
    // A window 440 wide that becomes 660 gives 1.5. The edition's height sets only the window's
    // outer size: the contents are scaled by the width's factor in both directions, which keeps
    // their proportions.
    const float factor = w0 > 0 ? float(newWidth) / float(w0) : 1.0f;
    m_resizeFactorWidth = factor;
    m_resizeFactorHeight = factor;
    // 4. Every view of the window scaled, below the toolbar.
    const int toolbarHeight = m_toolbar->sizeHint().height();
    // A menu bar inside the window stays on top; the toolbar goes below it.
    QWidget* menu = getMainMenu();
    // isVisibleTo tells whether the menu bar will show once the window does, so this also works
    // before the window is on screen. A native or foreign menu bar counts as height 0.
    const int menuHeight = menu && menu->isVisibleTo(window) && menu->parentWidget() == window ? menu->height() : 0;
    for (QObject* child : window->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        // Dialogs and other children that are windows of their own keep their geometry, as do the
        // hidden button bar and the menu bar.
        if (!view || view == m_toolbar || view->isWindow() || view == getToolbarView() || view == menu)
            continue;
        const QRect r = view->geometry();
        // The menu's height is taken out before scaling, because the menu bar itself does not
        // grow, and is added back afterwards. With a menu of 20, a toolbar of 50 and a factor of
        // 1.5, a view at y = 60 moves to (60 - 20) * 1.5 + 20 + 50 = 130.
        view->setGeometry(int(std::lround(r.x() * factor)),
                          int(std::lround((r.y() - menuHeight) * factor)) + menuHeight + toolbarHeight,
                          int(std::lround(r.width() * factor)), int(std::lround(r.height() * factor)));
    }
    // 5. The plug-in area's contents grow with it.
    if (auto* container = window->findChild<QXCVLPluginsContainerView*>())
        container->scaleUnitSquareToSize(factor, factor);
    // 6. The old origin with the new size, which stays fixed.
    const QPoint origin = window->geometry().topLeft();
    // The constructor fixed the old size, which would limit setGeometry; the new size therefore
    // has to be fixed first.
    window->setFixedSize(newWidth, newHeight);
    window->setGeometry(QRect(origin, QSize(newWidth, newHeight)));
    QXWindowPlacement::keepOnScreen(window);
    m_toolbar->setGeometry(0, menuHeight, newWidth, toolbarHeight);
    m_toolbar->show();
    // 7. Mouse moves reach every item (the hover look of the buttons).
    window->setMouseTracking(true);
    window->update();
}

QAction* QXCVLController::findItemWithIdentifiler(const QString& identifier) const
{
    if (!m_toolbar)
        return nullptr;
    // Matches the object name given in toolbarItemForItemIdentifier, not the visible label, so the
    // result does not depend on the language.
    for (QAction* item : m_toolbar->actions())
        if (item->objectName() == identifier)
            return item;
    return nullptr;
}

void QXCVLController::enableSMS()
{
    // Without a toolbar the search returns null, so m_toolbar is used below only when it exists.
    if (QAction* item = findItemWithIdentifiler(kSMS))
        if (auto* button = qobject_cast<QXToolbarButton*>(m_toolbar->widgetForAction(item)))
            button->enable();
}

void QXCVLController::disableSMS()
{
    if (QAction* item = findItemWithIdentifiler(kSMS))
        if (auto* button = qobject_cast<QXToolbarButton*>(m_toolbar->widgetForAction(item)))
            button->disable();
}

void QXCVLController::mouseUpInToolbar()
{
    if (!m_toolbar)
        return;
    // The cast passes over spacers and separators, which have no such button.
    for (QAction* item : m_toolbar->actions())
        if (auto* button = qobject_cast<QXToolbarButton*>(m_toolbar->widgetForAction(item)))
            button->mouseUp(nullptr);
}

void QXCVLController::updateToolbar()
{
    if (!m_toolbar)
        return;
    const QString gpsLabel = QXCVLStrings::localized(kGPS);
    bool present = false;
    // Presence is judged by the localized label. The test for empty text keeps spacers and the
    // logo from matching if the label itself is empty.
    for (QAction* item : m_toolbar->actions())
        present = present || (!item->text().isEmpty() && item->text() == gpsLabel);
    const bool wanted = QXCVLMenuManager::getInstance().isGPS();
    const QList<QAction*> items = m_toolbar->actions();
    // With GPS gone the order is SMS, web, settings, help, so inserting before index 3 puts the
    // new item back between settings and help. With three items or fewer the null argument appends
    // it at the end.
    if (wanted && !present) {
        if (QAction* gps = toolbarItemForItemIdentifier(kGPS))
            m_toolbar->insertAction(items.size() > kGPSIndex ? items.at(kGPSIndex) : nullptr, gps);
    } else if (present && !wanted && items.size() > kGPSIndex) {
        // Removal goes by position, not by name, so it relies on the GPS item staying at index 3.
        QAction* gone = items.at(kGPSIndex);
        m_toolbar->removeAction(gone);
        // removeAction leaves the item alive as a child of the toolbar, so it needs deleting too.
        // That is put off until control returns to the event loop; when GPS is wanted again, a new
        // item is made.
        gone->deleteLater();
    }
}

}  // namespace cvl
