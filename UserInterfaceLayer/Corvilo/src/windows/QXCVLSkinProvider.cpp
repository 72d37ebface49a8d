/*
 * Reads the skin keys of the application repository and applies them to the widgets that the
 * controller hands out. setupSkin() dresses the whole window, while the two update methods only
 * swap the connect button's image when the connection state changes. Both ways start with
 * refreshSource(), which sets the value lookup and the resources folder that the other helpers
 * read. A missing key or image mostly leaves the widget as designed.
 */
#include "QXCVLSkinProvider.h"

#include "QXCVLController.h"
#include "QXDockIconManager.h"
#include "core/QXCVLStrings.h"

#include "QXControls/QXDrawing.h"
#include "QXNetWorker/QXCVLRepository.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <memory>

namespace cvl {

// Marks the source as fixed, so refreshSource() never replaces the given lookup and folder.
QXCVLSkinProvider::QXCVLSkinProvider(ValueLookup values, QString resourcesDir)
    : m_values(std::move(values)), m_resourcesDir(std::move(resourcesDir)), m_fixedSource(true)
{
}

void QXCVLSkinProvider::refreshSource()
{
    if (m_fixedSource)
        return;
    // Cleared first, so that after a failed opening no image is loaded from the folder of an
    // earlier one.
    m_resourcesDir.clear();
    try {
        auto repository = std::make_shared<qxnetworker::QXCVLAppRepository>();
        m_resourcesDir = QFileInfo(repository->repositoryPath()).absolutePath();
        // The lookup shares ownership of the repository, which keeps it open after this method
        // returns, until the next refresh replaces the lookup.
        m_values = [repository](const QString& path) { return repository->getRepositoryValueForPath(path); };
    } catch (const std::exception&) {
        m_values = [](const QString&) { return QVariant(); };  // no repository: the window as designed
    }
}

QVariant QXCVLSkinProvider::value(const char* path)
{
    // A default-built provider has no lookup until its first refresh, and calling an empty
    // std::function would throw.
    return m_values ? m_values(QLatin1String(path)) : QVariant();
}

QPixmap QXCVLSkinProvider::resourceImage(const QString& fileName)
{
    if (fileName.isEmpty() || m_resourcesDir.isEmpty())
        return {};
    // An absolute file name comes back from filePath() unchanged, hence the folder test below. Its
    // added slash matters: with the folder /a/res, the path /a/res2/x.png does not match.
    const QString path = QDir(m_resourcesDir).filePath(fileName);
    // The file must lie in the resources folder.
    if (!QFileInfo(path).absoluteFilePath().startsWith(QDir(m_resourcesDir).absolutePath() + u'/'))
        return {};
    return QPixmap::fromImage(qxcontrols::imageFromFile(path));
}

QPixmap QXCVLSkinProvider::namedImage(const QString& name)
{
    return applicationNamedImage(name, m_resourcesDir);
}

void QXCVLSkinProvider::setupSkin(QXCVLController* controller)
{
    if (!controller)
        return;
    refreshSource();
    QWidget* window = controller->getMainWindow();
    QPushButton* connect = controller->getConnectButton();
    QPushButton* changeProfile = controller->getChangeProfileButton();

    // 1. Background: the image stretched to one point more than the window's height.
    const QString background = stringValue(kBackground);
    if (!background.isEmpty() && window) {
        const QPixmap image = namedImage(background);
        if (!image.isNull()) {
            // A window of 400 by 300 gets an image of 400 by 301. It is scaled once, for the size
            // the window has now.
            const QSize size(window->width(), window->height() + 1);
            QPalette palette = window->palette();
            palette.setBrush(QPalette::Window, QBrush(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            window->setPalette(palette);
            window->setAutoFillBackground(true);
        }
    }

    // 2. The skinned connect button.
    if (connect && !resourceImage(stringValue(kConnectImage)).isNull()) {
        // Made flat and bold only if the connect image really loads; otherwise the button keeps
        // its normal frame and font.
        connect->setFlat(true);
        QFont font = connect->font();
        font.setBold(true);
        // A missing or non-numeric key converts to 0, which leaves the font size alone.
        const int size = value(kConnectFontSize).toInt();
        if (size > 0)
            font.setPointSize(size);
        connect->setFont(font);
        connect->setProperty("skinned", true);
    }
    // 3.
    updateConnectButton(controller);

    // 4.
    if (changeProfile) {
        // A missing key counts as false, so the button stays and gets its tooltip.
        if (value(kPreferencesHidden).toBool())
            changeProfile->hide();
        else
            changeProfile->setToolTip(L("Change profile..."));
    }

    // 5. Momentary buttons.
    for (QPushButton* button : {controller->getReachableButton(), changeProfile})
        if (button)
            button->setCheckable(false);

    // 6. The title logo: cleared when the key is missing.
    if (window) {
        if (auto* titleLogo = window->findChild<QLabel*>(QStringLiteral("cvlTitleLogoImageView"))) {
            const QPixmap logo = namedImage(stringValue(kTitleLogo));
            if (logo.isNull())
                titleLogo->clear();
            else
                titleLogo->setPixmap(logo);
        }
    }

    // 7.
    const QVariant title = value(kTitle);
    // Tests for presence, not content: a missing key keeps the title, an empty value clears it.
    if (title.isValid() && window)
        window->setWindowTitle(title.toString());

    // 8. The edition's own logo in place of the animated one.
    if (value(kLogoHidden).toBool()) {
        // The animated logo is disabled in either case, but hidden only when there is no edition
        // logo name or no view to show it in.
        QXIconViewManager* logo = controller->logoManager();
        if (logo)
            logo->setEnabled(false);
        const QString oem = stringValue(kOEMLogo);
        auto* oemView = window ? window->findChild<QLabel*>(QStringLiteral("cvlOEMLogoImageView")) : nullptr;
        if (!oem.isEmpty() && oemView) {
            oemView->setPixmap(namedImage(oem));
            oemView->setScaledContents(true);
            oemView->setEnabled(true);
            oemView->show();
        } else if (logo) {
            logo->setHidden(true);
        }
    }
}

// Refreshes the source on its own, so it also works outside setupSkin(). When called from there,
// the repository is opened a second time and the later steps read from that one.
void QXCVLSkinProvider::putButtonImage(QXCVLController* controller, const char* key)
{
    QPushButton* button = controller ? controller->getConnectButton() : nullptr;
    if (!button)
        return;
    refreshSource();
    const QPixmap image = resourceImage(stringValue(key));
    if (image.isNull())
        return;  // the button keeps its image
    button->setIcon(QIcon(image));
    // The icon fills the button at its present size; a later resize does not adjust it.
    button->setIconSize(button->size());
}

void QXCVLSkinProvider::updateConnectButton(QXCVLController* controller) { putButtonImage(controller, kConnectImage); }

void QXCVLSkinProvider::updateDisconnectButton(QXCVLController* controller) { putButtonImage(controller, kDisconnectImage); }

}  // namespace cvl
