#include "standins/fenster6.h"

#include "cvl/app.h"
#include "cvl/cvlprofile.h"
#include "cvl/dbcommunicator.h"
#include "cvl/networkservice.h"
#include "cvl/communication.h"
#include "cvl/configurator.h"
#include "cvl/constspeed.h"
#include "cvl/enterpin.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace cvl {
namespace {

enum class Kind { Label, Button, Check, Radio, Popup, Progress, Busy, Terminal, Triangle };

struct Layout {
    const char* name;
    Kind kind;
    int tab;  // -1: on the window
    int x, y, w, h;
    bool visible;
};

// The window's controls: the geometry of the layout where the other parts rely on it, a plain
// place for the rest.
constexpr Layout kLayout[] = {
    {"Label_Geraet", Kind::Label, -1, 21, 12, 210, 17, true},
    {"StaticTextModemstatus", Kind::Label, -1, 238, 12, 430, 17, true},
    {"Label_Protokoll", Kind::Label, -1, 21, 32, 210, 17, true},
    {"StaticTextProtokoll", Kind::Label, -1, 238, 32, 430, 17, true},
    {"Label_Signalqualitaet", Kind::Label, -1, 21, 52, 210, 17, true},
    {"StaticTextSendeQualitaet", Kind::Label, -1, 238, 52, 60, 17, true},
    {"ProgressBarSignalQuality", Kind::Progress, -1, 300, 52, 200, 17, true},
    {"Label_ConnectionSettings", Kind::Label, -1, 21, 72, 210, 17, true},
    {"StaticTextConnectionSettingsData", Kind::Label, -1, 240, 72, 200, 17, true},
    {"PopupMenuConnectionSettingsData", Kind::Popup, -1, 450, 70, 220, 20, true},
    {"StaticTextActiveNetwork", Kind::Label, -1, 21, 92, 210, 17, true},
    {"PopupMenuActiveNetworkData", Kind::Popup, -1, 238, 90, 250, 20, true},
    {"pushButtonSelectNetwork", Kind::Button, -1, 498, 90, 100, 20, true},
    {"ChasingArrowsRoomer", Kind::Busy, -1, 608, 92, 16, 16, false},
    {"StaticTextRoamingPref", Kind::Label, -1, 21, 112, 210, 17, true},
    {"CheckBoxRoamingPref", Kind::Check, -1, 238, 112, 20, 17, true},
    {"Blindlabel", Kind::Label, -1, 21, 150, 560, 14, true},
    {"ChasingArrows1_0", Kind::Busy, -1, 680, 12, 16, 16, false},
    {"ChasingArrows1_1", Kind::Busy, -1, 680, 32, 16, 16, false},
    {"ChasingArrows1_2", Kind::Busy, -1, 680, 52, 16, 16, false},
    {"ChasingArrows1_3", Kind::Busy, -1, 680, 92, 16, 16, false},
    {"PushButtonConnectHigh", Kind::Button, -1, 598, 131, 80, 20, false},
    {"DisclosureTriangleMinimize", Kind::Triangle, -1, 15, 168, 12, 12, true},
    {"StaticTextStatusLineHigh", Kind::Label, -1, 21, 184, 650, 19, false},
    // tab 0: transmission speed
    {"Label_GSM", Kind::Label, 0, 20, 20, 150, 17, true},
    {"Label_GPRS", Kind::Label, 0, 20, 45, 150, 17, true},
    {"Label_HSCSD", Kind::Label, 0, 20, 70, 150, 17, true},
    {"ButtonUebertragungsart1_0", Kind::Radio, 0, 200, 20, 200, 20, true},
    {"ButtonUebertragungsart1_5", Kind::Radio, 0, 200, 45, 200, 20, true},
    {"ButtonUebertragungsart1_6", Kind::Radio, 0, 200, 70, 200, 20, true},
    {"ButtonUebertragungsart1_17", Kind::Radio, 0, 200, 95, 200, 20, true},
    {"ButtonUebertragungsart1_18", Kind::Radio, 0, 200, 120, 200, 20, true},
    {"ButtonUebertragungsart1_19", Kind::Radio, 0, 200, 145, 200, 20, true},
    {"ButtonExpertenModus", Kind::Radio, 0, 200, 170, 200, 20, true},
    // tab 1: preferences
    {"CheckBoxAutoPIN", Kind::Check, 1, 20, 20, 20, 20, true},
    {"StaticTextAutoPIN", Kind::Label, 1, 45, 20, 400, 17, true},
    {"CheckBoxOPS_Manually", Kind::Check, 1, 20, 45, 20, 20, true},
    {"StaticTextOperatorSelect", Kind::Label, 1, 45, 45, 400, 17, true},
    {"CheckBoxVPN", Kind::Check, 1, 20, 70, 20, 20, true},
    {"StaticTextVPN", Kind::Label, 1, 45, 70, 300, 17, true},
    {"ButtonVPNEdit", Kind::Button, 1, 360, 68, 100, 22, true},
    // tab 2: support
    {"StaticTextSupportZ1", Kind::Label, 2, 20, 20, 600, 17, true},
    {"StaticTextSupportZ2", Kind::Label, 2, 20, 40, 600, 17, true},
    {"Label_Firmwareversion", Kind::Label, 2, 20, 65, 150, 17, true},
    {"StaticTextFirmwareversion", Kind::Label, 2, 180, 65, 440, 17, true},
    {"Label_Port", Kind::Label, 2, 20, 85, 150, 17, true},
    {"StaticTextPort", Kind::Label, 2, 180, 85, 440, 17, true},
    {"EditFieldTerminaloutput", Kind::Terminal, 2, 20, 110, 620, 170, true},
    // tab 3: about
    {"StaticTextA1", Kind::Label, 3, 20, 20, 600, 17, true},
    {"StaticTextCreatedBy", Kind::Label, 3, 20, 45, 600, 17, true},
    {"StaticTextAboutTabAdress1Field1", Kind::Label, 3, 20, 70, 600, 17, true},
    {"StaticTextAboutTabAdress1Field3", Kind::Label, 3, 20, 90, 600, 17, true},
    {"Label_Programmversion", Kind::Label, 3, 20, 115, 600, 17, true},
    // bottom
    {"StaticTextStatusLineLow", Kind::Label, -1, 35, 528, 520, 21, false},
    {"PushButtonCloseLow", Kind::Button, -1, 470, 528, 100, 23, true},
    {"PushButtonConnectLow", Kind::Button, -1, 579, 528, 100, 23, true},
    {"bevelButtonBrandConnectLow", Kind::Button, -1, 579, 528, 100, 23, false},
};

QWidget* makeWidget(Kind kind, QWidget* parent)
{
    switch (kind) {
    case Kind::Label: return new QLabel(parent);
    case Kind::Button: return new QPushButton(parent);
    case Kind::Check: return new QCheckBox(parent);
    case Kind::Radio: return new QRadioButton(parent);
    case Kind::Popup: return new QComboBox(parent);
    case Kind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case Kind::Busy: {
        auto* busy = new QProgressBar(parent);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        return busy;
    }
    case Kind::Terminal: return new QPlainTextEdit(parent);
    case Kind::Triangle: {
        auto* triangle = new QToolButton(parent);
        triangle->setCheckable(true);
        triangle->setChecked(true);
        triangle->setArrowType(Qt::DownArrow);
        triangle->setAutoRaise(true);
        return triangle;
    }
    }
    return nullptr;
}

WidgetControl& missing(const QString& name)
{
    throw NilObjectException("Fenster6 has no control " + name.toStdString());
}

}  // namespace

QString WidgetControl::Text() const
{
    if (!m_widget)
        return {};
    if (auto* label = qobject_cast<QLabel*>(m_widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        return button->text();
    if (auto* line = qobject_cast<QLineEdit*>(m_widget))
        return line->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget))
        return edit->toPlainText();
    if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        return popup->currentText();
    return m_widget->windowTitle();
}

void WidgetControl::setText(const QString& text)
{
    if (!m_widget)
        return;
    if (auto* label = qobject_cast<QLabel*>(m_widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        button->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(m_widget))
        line->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget))
        edit->setPlainText(text);
    else if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        popup->setEditText(text);
    else
        m_widget->setWindowTitle(text);
}

bool WidgetControl::Visible() const { return m_widget && !m_widget->isHidden(); }
void WidgetControl::setVisible(bool visible)
{
    if (m_widget)
        m_widget->setVisible(visible);
}
int WidgetControl::Left() const { return m_widget ? m_widget->x() : 0; }
void WidgetControl::setLeft(int left)
{
    if (m_widget)
        m_widget->move(left, m_widget->y());
}
int WidgetControl::Width() const { return m_widget ? m_widget->width() : 0; }
void WidgetControl::setWidth(int width)
{
    if (m_widget)
        m_widget->resize(width, m_widget->height());
}

int WidgetControl::Value() const
{
    if (auto* bar = qobject_cast<QProgressBar*>(m_widget))
        return bar->value();
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        return button->isChecked() ? 1 : 0;
    if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        return popup->currentIndex();
    return 0;
}

void WidgetControl::setValue(int value)
{
    if (auto* bar = qobject_cast<QProgressBar*>(m_widget))
        bar->setValue(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        button->setChecked(value != 0);
    else if (auto* popup = qobject_cast<QComboBox*>(m_widget))
        popup->setCurrentIndex(value);
}

bool WidgetControl::Enabled() const { return m_widget && m_widget->isEnabled(); }
void WidgetControl::setEnabled(bool enabled)
{
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void Fenster6Widget::closeEvent(QCloseEvent* event)
{
    // The window never closes itself: the run ends through the quit.
    event->ignore();
    m_owner.Event_CancelClose();
}

MainWindow6::MainWindow6()
{
    build();
}

MainWindow6::~MainWindow6()
{
    m_controls.clear();
    delete m_widget;
}

void MainWindow6::build()
{
    m_widget = new Fenster6Widget(*this);
    m_widget->setObjectName(QStringLiteral("Fenster6"));
    auto* central = new QWidget(m_widget);
    central->setFixedSize(699, 560);
    m_widget->setCentralWidget(central);

    auto* tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("TabPanel1"));
    tabs->setGeometry(15, 193, 663, 322);
    QWidget* pages[4];
    const char* pageNames[4] = {"Speed", "Preferences", "Support", "About"};
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        tabs->addTab(pages[i], QString::fromLatin1(pageNames[i]));
    }
    m_controls.insert(QStringLiteral("TabPanel1"), std::make_shared<WidgetControl>(tabs));

    for (const Layout& row : kLayout) {
        QWidget* parent = row.tab < 0 ? central : pages[row.tab];
        QWidget* w = makeWidget(row.kind, parent);
        w->setObjectName(QString::fromLatin1(row.name));
        w->setGeometry(row.x, row.y, row.w, row.h);
        w->setVisible(row.visible);
        m_controls.insert(w->objectName(), std::make_shared<WidgetControl>(w));
    }

    m_widget->setMenuBar(Menu());

    auto* triangle = qobject_cast<QToolButton*>(control(QStringLiteral("DisclosureTriangleMinimize")).widget());
    QObject::connect(triangle, &QToolButton::toggled, triangle,
                     [triangle](bool open) { triangle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
    // Only the user's click is the triangle's action; the settings reader closes it silently.
    QObject::connect(triangle, &QToolButton::clicked, triangle, [] { GlobalsAndUtils::Config_Minimized(); });
    auto* autoPin = qobject_cast<QCheckBox*>(control(QStringLiteral("CheckBoxAutoPIN")).widget());
    QObject::connect(autoPin, &QCheckBox::clicked, autoPin, [this](bool on) { CheckBoxAutoPIN_Action(on); });
    auto* close = qobject_cast<QAbstractButton*>(control(QStringLiteral("PushButtonCloseLow")).widget());
    QObject::connect(close, &QAbstractButton::clicked, close, [] { GlobalsAndUtils::F_Quit(); }, Qt::QueuedConnection);
    // The connect buttons quit only once the main application has the profile.
    for (const char* name : {"PushButtonConnectLow", "PushButtonConnectHigh", "bevelButtonBrandConnectLow"}) {
        auto* button = qobject_cast<QAbstractButton*>(control(QString::fromLatin1(name)).widget());
        const bool needsHome = qstrcmp(name, "PushButtonConnectLow") == 0;
        QObject::connect(button, &QAbstractButton::clicked, button, [button, needsHome] {
            button->setEnabled(false);
            if (needsHome && !GlobalDBProperties::homeOperator) {
                GSMNetworks::letUserChooseSettingsManually(GlobalsAndUtils::texte(45) + GlobalsAndUtils::CR +
                                                           GlobalsAndUtils::texte(1010));
                button->setEnabled(true);
                return;
            }
            if (connectWithNewProfile() == CVLProfile::HandOver::Sent) {
                GlobalsAndUtils::F_Quit();
                return;
            }
            button->setEnabled(true);
        }, Qt::QueuedConnection);
    }
}

WidgetControl& MainWindow6::control(const QString& name)
{
    auto it = m_controls.find(name);
    if (it == m_controls.end() || !it.value()->widget())
        return missing(name);
    return *it.value();
}

WidgetControl& MainWindow6::control(const QString& name, int index)
{
    return control(name + u'_' + QString::number(index));
}

bool MainWindow6::Visible() const { return m_widget && !m_widget->isHidden(); }

void MainWindow6::setVisible(bool visible)
{
    if (m_widget)
        m_widget->setVisible(visible);
}

void MainWindow6::Refresh()
{
    if (m_widget)
        m_widget->update();
}

void MainWindow6::setTitle(const QString& title)
{
    if (m_widget)
        m_widget->setWindowTitle(title);
}

int MainWindow6::Height() const
{
    return m_widget && m_widget->centralWidget() ? m_widget->centralWidget()->height() : 0;
}

void MainWindow6::setHeight(int height)
{
    if (!m_widget || !m_widget->centralWidget())
        return;
    m_widget->centralWidget()->setFixedHeight(height);
    m_widget->adjustSize();
}

void MainWindow6::activate()
{
    try {
        if (control(QStringLiteral("Label_Geraet")).Text().isEmpty())
            setVisible(false);
        AppObject& app = App();
        if (app.quit_immediately < 0)
            return;
        if (Communication::F_Port_On() && app.quit_immediately >= 0) {
            GlobalsAndUtils::Make_Terminalsettings();
            setMenuCaptions();
            registerDeadlockTimer();
        }
    } catch (const QuitException&) {
        throw;
    } catch (const std::exception& e) {
        ModulUtils::debugmsg(QString::fromUtf8(e.what()));
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("activate: an error of an unknown type"));
    }
}

void MainWindow6::Event_CancelClose()
{
    if (Communication::GetBefehl() != 0) {
        App().quit_immediately = -100;
        Communication::SetBefehl(0);
        return;
    }
    App().hooks().quit(0);
}

void MainWindow6::Event_EnableMenuItems()
{
    if (App().quit_immediately < 0)
        return;
    // The menu stays shown: it is the only place of its items here.
    if (QAction* about = AppleAboutHSCSD())
        about->setEnabled(true);
    if (QAction* prefs = Menu()->findChild<QAction*>(QStringLiteral("ApplePreferences")))
        prefs->setEnabled(true);
}

void MainWindow6::AppleAboutHSCSD_Action()
{
    if (auto* tabs = qobject_cast<QTabWidget*>(control(QStringLiteral("TabPanel1")).widget()))
        tabs->setCurrentIndex(3);
}

void MainWindow6::ApplePreferences_Action()
{
    if (auto* tabs = qobject_cast<QTabWidget*>(control(QStringLiteral("TabPanel1")).widget()))
        tabs->setCurrentIndex(1);
}

void MainWindow6::CheckBoxAutoPIN_Action(bool on)
{
    AppObject& app = App();
    if (app.appPreferences)
        app.appPreferences->SetSendPinAutomatically(on);
    if (on && Devices().mPhone && GlobalsAndUtils::PinNr.isEmpty())
        Enter_Pin::askUserForPin(0);
}

MainWindow6& mainWindow6()
{
    auto* window = dynamic_cast<MainWindow6*>(Engine().mainWindow.get());
    if (!window)
        throw NilObjectException("the main window is not in place");
    return *window;
}

int Editions::getEdition()
{
    return 100;
}

void Editions::switchTo_3G_EditionSettings()
{
    try {
        MainWindow6& window = mainWindow6();
        window.control(QStringLiteral("Label_Programmversion")).setText(App().getProgrammVersion());
        window.setTitle(GlobalsAndUtils::texte(1));
    } catch (const std::exception&) {
        App().hooks().showMessage(QStringLiteral("Fehler in Eddition switcher"));
    }
}

void Editions::CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd, std::int32_t visibleOr,
                                  std::int32_t enabledAnd, std::int32_t enabledOr)
{
    const std::int32_t mask = CONST_SPEED::ConvertFromList(list);
    const std::int32_t shown = (mask & visibleAnd) | visibleOr;
    const std::int32_t enabled = (mask & enabledAnd) | enabledOr;
    constexpr std::int32_t kExpertModes = 130974;
    auto bit = [](std::int32_t set, int n) { return ((set >> n) & 1) != 0; };
    auto button = [&window](int index) -> Control& { return window.control(QStringLiteral("ButtonUebertragungsart1"), index); };
    Control& expert = window.control(QStringLiteral("ButtonExpertenModus"));

    for (int index : {0, 5, 6})
        if (!bit(shown, index))
            button(index).setVisible(false);
    button(17).setVisible(bit(shown, 17));
    button(18).setVisible(bit(shown, 18));
    button(19).setVisible(bit(shown, 20));
    if ((shown & kExpertModes) == 0)
        expert.setVisible(false);

    for (int index : {0, 6})
        if (!bit(enabled, index))
            button(index).setEnabled(false);
    button(5).setEnabled(bit(enabled, 5));
    button(17).setEnabled(bit(enabled, 17));
    button(18).setEnabled(bit(enabled, 18));
    button(19).setEnabled(bit(enabled, 20));
    if ((enabled & kExpertModes) == 0)
        expert.setEnabled(false);
}

}  // namespace cvl
