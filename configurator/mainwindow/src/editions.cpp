#include "cvl/editions.h"

#include "cvl/app.h"
#include "cvl/constspeed.h"
#include "cvl/edgespeed.h"
#include "cvl/klphone.h"
#include "cvl/mainwindow.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QPointer>

#ifndef CVL_EDITION_TITLE
#define CVL_EDITION_TITLE "Belvant"
#endif

namespace cvl {

QWidget& EditionContainer()
{
    static QPointer<QWidget> window;
    if (!window) {
        window = new QWidget;
        window->setObjectName(QStringLiteral("EditionContainer"));
        window->setWindowTitle(QStringLiteral(CVL_EDITION_TITLE));
        window->resize(300, 300);
    }
    return *window;
}

int Editions::editionOfTitle(const QString& title)
{
    static const struct {
        const char* fragment;
        int edition;
    } editions[] = {{"StandardEdition", 100}, {"Quenfor Edition", 200}, {"Halvik Edition", 203}, {"Belvant", 204},
                    {"Dorastel Edition", 201}, {"Fennor Edition", 202}};
    for (const auto& e : editions)
        if (title.contains(QString::fromLatin1(e.fragment), Qt::CaseInsensitive))
            return e.edition;
    return 0;
}

int Editions::getEdition()
{
    return editionOfTitle(EditionContainer().windowTitle());
}

void Editions::CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd, std::int32_t visibleOr,
                                  std::int32_t enabledAnd, std::int32_t enabledOr)
{
    const std::int32_t mask = CONST_SPEED::ConvertFromList(list);
    auto bit = [](std::int32_t set, int n) { return ((static_cast<std::uint32_t>(set) >> n) & 1u) != 0; };
    auto button = [&window](int index) -> Control& { return window.control(QStringLiteral("ButtonUebertragungsart1"), index); };
    Control& expert = window.control(QStringLiteral("ButtonExpertenModus"));

    const std::int32_t shown = (mask & visibleAnd) | visibleOr;
    if (!bit(shown, 0))
        button(0).setVisible(false);
    button(17).setVisible(bit(shown, 17));
    if (getEdition() != 204) {
        button(18).setVisible(bit(shown, 18));
        button(19).setVisible(bit(shown, 20));
    }
    if (!bit(shown, 5))
        button(5).setVisible(false);
    if (!bit(shown, 6))
        button(6).setVisible(false);
    if ((shown & kExpertModes) == 0)
        expert.setVisible(false);

    const std::int32_t enabled = (mask & enabledAnd) | enabledOr;
    if (!bit(enabled, 0))
        button(0).setEnabled(false);
    button(17).setEnabled(bit(enabled, 17));
    button(18).setEnabled(bit(enabled, 18));
    button(19).setEnabled(bit(enabled, 20));
    button(5).setEnabled(bit(enabled, 5));
    if (!bit(enabled, 6))
        button(6).setEnabled(false);
    if ((enabled & kExpertModes) == 0)
        expert.setEnabled(false);
}

void Editions::switchTo_3G_EditionSettings()
{
    using namespace GlobalsAndUtils;
    try {
        MainWindow6& window = mainWindow6();
        Make_Terminalsettings();
        const QString modes = QStringLiteral("ButtonUebertragungsart1");
        window.control(modes, 5).setTop(330);
        window.control(modes, 6).setTop(365);
        window.control(modes, 17).setTop(274);
        window.control(QStringLiteral("Separator9")).setTop(400);
        window.control(QStringLiteral("ButtonExpertenModus")).setTop(418);
        window.control(QStringLiteral("Separator3")).setTop(304);
        const std::shared_ptr<klPhone> phone = Devices().mPhone;
        if (phone)
            index_list = phone->mIndex_List;
        CreateSpeedButtons(index_list, window, -1, 0x20001, -1, 0);
        if ((CONST_SPEED::ConvertFromList(index_list) & 0x20000) != 0) {
            Control& gprs = window.control(modes, 17);
            QString caption = gprs.Caption();
            if (!phone)
                throw NilObjectException("no device object");
            if (phone->mGSM_Type.contains(QStringLiteral("UMTS"), Qt::CaseInsensitive) &&
                !caption.contains(QStringLiteral("UMTS"), Qt::CaseInsensitive))
                caption += QStringLiteral(" / UMTS (max. 384 Kbps)");
            if (phone->mGSM_Type.contains(QStringLiteral("EDGE"), Qt::CaseInsensitive) &&
                !caption.contains(QStringLiteral("EDGE"), Qt::CaseInsensitive))
                caption = GUI_SetEdgeSpeed(caption + QStringLiteral(" / "), QString());
            gprs.setCaption(caption);
        }
        window.control(QStringLiteral("StaticTextProgrammversion")).setText(App().getProgrammVersion());
        window.setTitle(texte(1));
    } catch (const QuitException&) {
        throw;
    } catch (...) {
        App().hooks().showMessage(QStringLiteral("Fehler in Eddition switcher"));
    }
}

}  // namespace cvl
