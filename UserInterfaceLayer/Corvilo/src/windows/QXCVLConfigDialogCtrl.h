// The active configuration dialog: the network the device is on, the profile's home network,
// connection type and device; a home network that does not fit is marked red and "OK" becomes
// "Quit". "Change" hands over to the configurator.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace cvl {

class QXCVLConfigDialogCore;

class QXCVLConfigDialogCtrl : public QDialog {
    Q_OBJECT
public:
    // Whether the SIM's home network is the profile's (true also without network information);
    // the SIM's home operator short name through the argument.
    using HomeNetworkCheck = std::function<bool(QString* simHomeName)>;

    QXCVLConfigDialogCtrl(QXCVLConfigDialogCore* core, QWidget* mainWindow);

    void setHomeNetworkCheck(HomeNetworkCheck check) { m_homeCheck = std::move(check); }
    // The check from the network information in the user repository and the default profile.
    static bool compareCurrentHomeNetwork(QString* simHomeName);

    void updateDialog();
    void QXCVLchangeConfiguration();
    void QXCVLcloseConfigDialog();
    void clearWindow();
    bool quitFlag() const { return m_quitFlag; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void awakeFromNib();
    void setRed(QLabel* label, bool red);

    QXCVLConfigDialogCore* m_core;
    HomeNetworkCheck m_homeCheck;
    bool m_quitFlag = false;
    QLabel *m_labelActiveProvider, *m_activeProvider, *m_labelConnectionSetting, *m_connectionSetting;
    QLabel *m_labelConnectionType, *m_connectionType, *m_labelDeviceName, *m_deviceName;
    QLabel *m_labelActiveNetwork, *m_activeNetwork, *m_titleTextField;
    QPushButton *m_buttonOK, *m_buttonChange;
};

}  // namespace cvl
