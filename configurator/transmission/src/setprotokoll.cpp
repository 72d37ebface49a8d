#include "cvl/protocolcaptions.h"

#include "cvl/enginehooks.h"
#include "cvl/modemparameters.h"
#include "cvl/session.h"

namespace cvl {

void DialupNetwork::setProtokoll(const QString& /*caption*/, const QString& modeList)
{
    using namespace GlobalsAndUtils;
    Fenster6& window = MainWindow();
    window.control(QStringLiteral("StaticTextProtokoll")).setText(Anzeige);
    if (FirstRun == 1 && CSQ)
        window.ChasingArrows1(2).setVisible(true);
    if (FirstRun == 0)
        probeNeighbours().CreateSpeedButtons(modeList, window, 16777215, 0, 16777215, 0);
}

}  // namespace cvl
