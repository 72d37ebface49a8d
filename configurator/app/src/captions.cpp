// The main window's captions in the current language and the configurator's font on its labels
// and buttons.
#include "cvl/configurator.h"

#include "cvl/mainwindow.h"

#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include <utility>

namespace cvl {
namespace {

// "System" is the desktop's own font: the application's default.
QString systemFontFamily()
{
    const QString& name = GlobalsAndUtils::QXSystemFont;
    return name == QStringLiteral("System") ? QApplication::font().family() : name;
}

}  // namespace

void GlobalsAndUtils::Make_Caption_TextFont()
{
    MainWindow6& w = mainWindow6();
    const QString family = systemFontFamily();
    auto text = [&](const QString& name, const QString& value, int index = -1) {
        (index < 0 ? w.control(name) : w.control(name, index)).setText(value);
    };
    auto font = [&](const QString& name, int index = -1) {
        QWidget* widget = (index < 0 ? w.control(name) : w.control(name, index)).widget();
        QFont f = widget->font();
        f.setFamily(family);
        widget->setFont(f);
    };
    auto both = [&](const QString& name, const QString& value, int index = -1) {
        text(name, value, index);
        font(name, index);
    };
    const QString modes = QStringLiteral("ButtonUebertragungsart1");

    w.setTitle(texte(1));
    if (auto* tabs = qobject_cast<QTabWidget*>(w.control(QStringLiteral("TabPanel1")).widget())) {
        const int numbers[] = {151, 153, 154, 155};
        for (int i = 0; i < 4 && i < tabs->count(); ++i)
            tabs->setTabText(i, texte(numbers[i]));
    }
    both(QStringLiteral("Label_Geraet"), texte(2));
    both(QStringLiteral("Label_Protokoll"), texte(3));
    both(QStringLiteral("Label_Signalqualitaet"), texte(6));
    text(QStringLiteral("Label_ConnectionSettings"), texte(385));
    w.control(QStringLiteral("Label_ConnectionSettings")).setVisible(true);
    font(QStringLiteral("Label_ConnectionSettings"));
    both(QStringLiteral("StaticTextActiveNetwork"), texte(386));
    both(QStringLiteral("StaticTextAutoPIN"), texte(10));
    both(QStringLiteral("StaticTextOperatorSelect"), texte(129));
    font(QStringLiteral("StaticTextVPN"));
    text(QStringLiteral("StaticTextVPN"), texte(358));
    both(QStringLiteral("PushButtonCloseLow"), texte(319));
    both(QStringLiteral("PushButtonConnectHigh"), texte(397));
    both(QStringLiteral("PushButtonConnectLow"), texte(397));
    both(QStringLiteral("StaticTextSupportZ1"), texte(138));
    both(QStringLiteral("StaticTextSupportZ2"), texte(139));
    both(QStringLiteral("Label_Firmwareversion"), texte(140));
    both(QStringLiteral("Label_Programmversion"), texte(141));
    both(QStringLiteral("Label_Port"), texte(142));
    both(QStringLiteral("Label_GPRS"), QStringLiteral("GPRS (") + texte(144) + QStringLiteral(" General Packet Radio System)"));
    both(QStringLiteral("Label_HSCSD"), QStringLiteral("HSCSD (") + texte(145) + QStringLiteral(" High Speed Circuit Switched Data)"));
    both(QStringLiteral("Label_GSM"), QStringLiteral("GSM (") + texte(146) + QStringLiteral(" Global System for Mobile communication)"));
    both(modes, QStringLiteral("HSCSD ") + texte(147), 5);
    both(modes, QStringLiteral("HSCSD ") + texte(148), 6);
    both(QStringLiteral("ButtonExpertenModus"), texte(149));
    both(modes, texte(150), 0);
    both(modes, texte(800), 18);
    both(modes, texte(802), 19);
    both(QStringLiteral("StaticTextA1"), texte(156));
    both(QStringLiteral("StaticTextCreatedBy"), texte(157));
    both(QStringLiteral("StaticTextAboutTabAdress1Field1"), texte(158));
    both(QStringLiteral("StaticTextAboutTabAdress1Field3"), texte(159));
    both(QStringLiteral("StaticTextModemstatus"), texte(30));
    font(QStringLiteral("StaticTextProtokoll"));
    font(QStringLiteral("StaticTextSendeQualitaet"));
    w.control(QStringLiteral("StaticTextConnectionSettingsData")).setLeft(w.control(QStringLiteral("StaticTextModemstatus")).Left());
    font(modes, 0);
    font(modes, 17);
    text(QStringLiteral("StaticTextRoamingPref"), texte(379));
    text(QStringLiteral("pushButtonSelectNetwork"), texte(449));
    text(QStringLiteral("ButtonVPNEdit"), texte(359));
    // The preferences' check boxes show no text: the label on their row names them.
    const std::pair<const char*, const char*> named[] = {{"CheckBoxAutoPIN", "StaticTextAutoPIN"},
                                                         {"CheckBoxOPS_Manually", "StaticTextOperatorSelect"},
                                                         {"CheckBoxVPN", "StaticTextVPN"},
                                                         {"CheckBoxRoamingPref", "StaticTextRoamingPref"}};
    for (const auto& [box, label] : named)
        w.control(QString::fromLatin1(box)).widget()->setAccessibleName(w.control(QString::fromLatin1(label)).Text());
    const QList<QAction*> menus = Menu()->actions();
    if (menus.isEmpty() || !menus.first()->menu())
        throw NilObjectException("the menu bar has no first menu");
    menus.first()->menu()->setTitle(texte(365));
}

}  // namespace cvl
