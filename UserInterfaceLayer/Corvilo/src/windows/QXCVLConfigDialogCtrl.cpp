/*
 * Shows the active configuration and checks whether the SIM's home network fits the one in the
 * profile. updateDialog runs on show and on each activation; it reads the profile and the stored
 * network information, fills the labels and keeps the outcome of the check in m_quitFlag. That
 * flag decides whether the OK button merely closes the dialog or also terminates the application.
 * Both buttons report to the core before they close the window, and a null core is tolerated.
 */
#include "QXCVLConfigDialogCtrl.h"

#include "QXCVLWindowsCore.h"
#include "core/QXCVLStrings.h"

#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXStringHelper.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <exception>

namespace cvl {
namespace {

using qxnetworker::QXCVLUserRepository;

QLabel* field(QWidget* parent, const char* name, int x, int y, int width)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(x, y, width, 20);
    return label;
}

// Shortens against the label's present size and font, so the geometry must be set before this is
// called.
QString cut(const QString& text, const QLabel* label)
{
    return qxnetworker::QXStringHelper::cutString(text, QRectF(label->rect()), label->font());
}

// The network information of the user repository; empty when there is none.
QVariantMap networkInfo()
{
    // updateDialog calls this while its own session is open, so a second one begins inside it. A
    // begin that succeeds needs its matching end; the catch-all below makes sure that endSession
    // is reached, and a failed read gives an empty map.
    auto repository = QXCVLUserRepository::sharedUserRepository();
    if (!repository->beginSession())
        return {};
    QVariantMap info;
    try {
        info = repository->valueForPath(QLatin1String(QXCVLUserRepository::kNetworkInfo)).toMap();
    } catch (...) {
    }
    repository->endSession();
    return info;
}

}  // namespace

QXCVLConfigDialogCtrl::QXCVLConfigDialogCtrl(QXCVLConfigDialogCore* core, QWidget* mainWindow)
    : QDialog(mainWindow), m_core(core), m_homeCheck(&QXCVLConfigDialogCtrl::compareCurrentHomeNetwork)
{
    setObjectName(QStringLiteral("cvlConfigDialogWindow"));
    setWindowModality(Qt::WindowModal);
    m_titleTextField = field(this, "titleTextField", 20, 14, 380);
    m_labelActiveProvider = field(this, "labelActiveProvider", 20, 46, 140);
    m_activeProvider = field(this, "activeProvider", 170, 46, 230);
    m_labelConnectionSetting = field(this, "labelConnectionSetting", 20, 72, 140);
    m_connectionSetting = field(this, "connectionSetting", 170, 72, 230);
    m_labelConnectionType = field(this, "labelConnectionType", 20, 98, 140);
    m_connectionType = field(this, "connectionType", 170, 98, 230);
    m_labelDeviceName = field(this, "labelDeviceName", 20, 124, 140);
    m_deviceName = field(this, "deviceName", 170, 124, 230);
    m_labelActiveNetwork = field(this, "labelActiveNetwork", 20, 150, 140);
    m_activeNetwork = field(this, "activeNetwork", 170, 150, 230);
    m_buttonChange = new QPushButton(this);
    m_buttonChange->setObjectName(QStringLiteral("buttonChange"));
    m_buttonChange->setGeometry(190, 184, 100, 28);
    m_buttonOK = new QPushButton(this);
    m_buttonOK->setObjectName(QStringLiteral("buttonOK"));
    m_buttonOK->setGeometry(300, 184, 100, 28);
    // Auto-default buttons would take over the Enter key when focused. With it off, the setDefault
    // calls in updateDialog decide which button Enter presses.
    m_buttonChange->setAutoDefault(false);
    m_buttonOK->setAutoDefault(false);
    resize(420, 226);
    connect(m_buttonChange, &QPushButton::clicked, this, &QXCVLConfigDialogCtrl::QXCVLchangeConfiguration);
    connect(m_buttonOK, &QPushButton::clicked, this, &QXCVLConfigDialogCtrl::QXCVLcloseConfigDialog);
    // Comes last because it writes to the labels and buttons created above.
    awakeFromNib();
}

void QXCVLConfigDialogCtrl::awakeFromNib()
{
    for (QLabel* label : {m_activeNetwork, m_activeProvider, m_connectionSetting, m_connectionType, m_deviceName,
                          m_labelActiveNetwork})
        label->clear();
    m_labelActiveProvider->setText(L("Active Network:"));
    m_labelConnectionSetting->setText(L("Home Network:"));
    m_labelConnectionType->setText(L("Connection type:"));
    m_labelDeviceName->setText(L("Device name:"));
    m_buttonChange->setText(L("Change"));
    setWindowTitle(L("Active Configuration"));
    m_quitFlag = false;
}

void QXCVLConfigDialogCtrl::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    updateDialog();
}

void QXCVLConfigDialogCtrl::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The event is sent on losing activation too; the second test limits the refresh to gaining
    // it, when settings may have changed elsewhere.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateDialog();
}

void QXCVLConfigDialogCtrl::setRed(QLabel* label, bool red)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, red ? QColor(Qt::red) : QColor(Qt::black));
    label->setPalette(palette);
}

// Answers whether the SIM's home operator agrees with the profile's. Without network information
// it returns true and leaves simHomeName untouched, so the user is not warned before anything is
// known.
bool QXCVLConfigDialogCtrl::compareCurrentHomeNetwork(QString* simHomeName)
{
    const QVariantMap info = networkInfo();
    if (info.isEmpty())
        return true;  // no network information yet
    // toLongLong gives 0 for missing or non-numeric text, so 0 stands for an unknown operator in
    // the comparisons below.
    const qlonglong current = info.value(QLatin1String(qxgsm::netinfo::HomeOperatorID)).toString().toLongLong();
    if (simHomeName)
        *simHomeName = info.value(QLatin1String(qxgsm::netinfo::HomeOperatorShortName)).toString();
    qlonglong configured = 0;
    std::uint32_t deviceId = 0;
    // A profile that cannot be read leaves both values at 0, which ends in a mismatch. The
    // catch-all is needed because the store may throw an int as well as standard exceptions, as
    // the handlers in updateDialog show.
    try {
        qxnetworker::QXCVLProfileHolder profile(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        configured = profile->getHomeOperatorID().toLongLong();
        deviceId = profile->getDeviceId();
    } catch (...) {
    }
    // Two cases pass without equal numbers: device 5000 or 5021 with both operators unknown, and a
    // configured operator of 1. Otherwise both must be known and equal: 26201 against 26201
    // passes, 26201 against 0 does not.
    if (((deviceId == 5000 || deviceId == 5021) && current == 0 && configured == 0) || configured == 1)
        return true;
    return current != 0 && configured != 0 && current == configured;
}

// Refills the dialog from the current profile. An empty value leaves its label as it was, so text
// from an earlier refresh can remain.
void QXCVLConfigDialogCtrl::updateDialog()
{
    m_buttonOK->setDefault(true);
    setRed(m_connectionSetting, false);
    auto repository = QXCVLUserRepository::sharedUserRepository();
    // Remembered so that the session is ended at the bottom only if it was really begun here.
    const bool session = repository->beginSession();
    qxnetworker::QXCVLProfilesManager* store = qxnetworker::QXCVLProfilesManager::getInstance();
    try {
        if (store->isProfileExists()) {
            qxnetworker::QXCVLProfileHolder profile(store->open());
            try {
                const QString home = profile->getHomeProviderName();
                QString toolTip;
                if (!home.isEmpty()) {
                    QString simHome;
                    // An empty check counts as a match. On a match toolTip stays empty, which also
                    // clears a mismatch hint left by an earlier refresh.
                    if (!m_homeCheck || m_homeCheck(&simHome)) {
                        setRed(m_connectionSetting, false);
                        setRed(m_titleTextField, false);
                        m_titleTextField->setText(L("Setting and Network"));
                        m_buttonOK->setText(L("OK"));
                        m_buttonOK->setDefault(true);
                        m_buttonChange->setDefault(false);
                        m_quitFlag = false;
                    } else {
                        // The label goes on showing the profile's home network; the tool tip names
                        // the one the SIM reports.
                        toolTip = QStringLiteral("%1: '%2'").arg(L("Current"), simHome);
                        setRed(m_connectionSetting, true);
                        setRed(m_titleTextField, true);
                        m_titleTextField->setText(L("Please check the settings:"));
                        m_buttonOK->setText(L("Quit"));
                        // On a mismatch Enter leads to changing the settings and not to quitting.
                        m_buttonOK->setDefault(false);
                        m_buttonChange->setDefault(true);
                        m_quitFlag = true;
                    }
                    m_connectionSetting->setToolTip(toolTip);
                    m_connectionSetting->setText(cut(home, m_connectionSetting));
                }
                const QString modem = profile->getModemName();
                if (!modem.isEmpty()) {
                    m_deviceName->setToolTip(modem);
                    m_deviceName->setText(cut(modem, m_deviceName));
                }
                const QString protocol = profile->getProtocol();
                if (!protocol.isEmpty())
                    m_connectionType->setText(protocol);
                const QVariantMap info = networkInfo();
                const QString active = info.value(QLatin1String(qxgsm::netinfo::OperatorShortName)).toString();
                if (!active.isEmpty()) {
                    // The tool tip keeps the full name, since the label may show a shortened one.
                    m_activeProvider->setToolTip(active);
                    QString shown = qxnetworker::QXStringHelper::cutFirstWordFromString(active);
                    // The network and the profile's home network under two names are one network,
                    // not roaming: the line says so.
                    const QString registered = info.value(QLatin1String(qxgsm::netinfo::OperatorID)).toString();
                    // Identifiers are compared as numbers, and 0 is ruled out so that two unknown
                    // operators do not count as the same network. After a mismatch the addition is
                    // left out, as it would contradict the warning.
                    if (!m_quitFlag && !registered.isEmpty() && registered.toLongLong() != 0 &&
                        registered.toLongLong() == profile->getHomeOperatorID().toLongLong())
                        shown = L("%1 (home network)").arg(shown);
                    m_activeProvider->setText(cut(shown, m_activeProvider));
                }
                // Runs after the check because it replaces the label text and tool tip set there,
                // keeping any mismatch hint behind the [manual] mark. The second cut is needed
                // because the prefix lengthens a text already fitted to the label.
                if (profile->getManualSelectedNetwork() && !home.isEmpty()) {
                    m_connectionSetting->setToolTip(QStringLiteral("[") + L("manual") + QStringLiteral("] ") + toolTip);
                    m_connectionSetting->setText(cut(L("[man] ") + cut(home, m_connectionSetting), m_connectionSetting));
                }
            } catch (const std::exception& e) {
                // Labels filled before the exception keep their new text, and the rest are
                // skipped. An int is not caught here; it passes to the outer handler, which takes
                // the message from the store.
                qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
            }
        }
    } catch (int) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(store->getErrorMessage());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
    }
    if (session)
        repository->endSession();
}

void QXCVLConfigDialogCtrl::QXCVLchangeConfiguration()
{
    // The core is told before the dialog closes.
    if (m_core)
        m_core->cvlChangeProfile();
    clearWindow();
}

void QXCVLConfigDialogCtrl::QXCVLcloseConfigDialog()
{
    // The core is put into the disconnected state first, then the window closes, and termination
    // comes last, if the latest check found a mismatch.
    if (m_core)
        m_core->goToState(CVL_DISCONNECTED);
    clearWindow();
    if (m_quitFlag && m_core)
        m_core->_cvlTerminate();
}

// Both buttons end with Accepted, so the dialog's result does not tell which one was pressed.
void QXCVLConfigDialogCtrl::clearWindow() { done(QDialog::Accepted); }

}  // namespace cvl
