// Gives the main window the edition's look from the skin keys of the application repository:
// background, connect button images and font, title, logos and which buttons show.
#pragma once

#include <QPixmap>
#include <QString>
#include <QVariant>

#include <functional>

namespace cvl {

class QXCVLController;

class QXCVLSkinProvider {
public:
    using ValueLookup = std::function<QVariant(const QString& path)>;

    static constexpr const char kBackground[] = "/corvilo/Skin/MainWindow/Background/ResourceName";
    static constexpr const char kConnectImage[] = "/corvilo/Skin/MainWindow/[Dis]Connect Button/Connect/Background/ResourceName";
    static constexpr const char kDisconnectImage[] =
        "/corvilo/Skin/MainWindow/[Dis]Connect Button/Disconnect/Background/ResourceName";
    static constexpr const char kConnectFontSize[] = "/corvilo/Skin/MainWindow/[Dis]Connect Button/FontSize";
    static constexpr const char kPreferencesHidden[] = "/corvilo/Skin/MainWindow/Preferences Button/Hidden";
    static constexpr const char kTitleLogo[] = "/corvilo/Skin/MainWindow/CVLTitleLogo/ResourceName";
    static constexpr const char kTitle[] = "/corvilo/Skin/MainWindow/Title";
    static constexpr const char kLogoHidden[] = "/corvilo/Skin/MainWindow/ApplicationLogoImageView/Hidden";
    static constexpr const char kOEMLogo[] = "/corvilo/Skin/MainWindow/CVLOEMLogo/ResourceName";

    // The edition's application repository and its resources folder, read afresh by each operation.
    QXCVLSkinProvider() = default;
    // Values and images from elsewhere (tests).
    QXCVLSkinProvider(ValueLookup values, QString resourcesDir);
    virtual ~QXCVLSkinProvider() = default;

    static QXCVLSkinProvider& defaultProvider();

    // Applies every skin key to the controller's main window.
    virtual void setupSkin(QXCVLController* controller);
    // The "Connect" image on the connect button (while not connected); kept when it does not load.
    void updateConnectButton(QXCVLController* controller);
    // The "Disconnect" image on it (while connected).
    void updateDisconnectButton(QXCVLController* controller);

private:
    void refreshSource();
    QVariant value(const char* path);
    QString stringValue(const char* path) { return value(path).toString(); }
    // A file of the resources folder by its name.
    QPixmap resourceImage(const QString& fileName);
    QPixmap namedImage(const QString& name);
    void putButtonImage(QXCVLController* controller, const char* key);

    ValueLookup m_values;
    QString m_resourcesDir;
    bool m_fixedSource = false;
};

}  // namespace cvl
