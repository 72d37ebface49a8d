#include "operatorwiring.h"

#include "cvl/app.h"
#include "cvl/configurator.h"
#include "cvl/connectioninfo.h"
#include "cvl/enginehooks.h"
#include "cvl/engineclock.h"
#include "cvl/mainwindow.h"
#include "cvl/networkservice.h"
#include "cvl/operatordialogs.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace cvl {
namespace {

// Owns the adapter, the dialogs and the operations; a child of the window's widget.
class OperatorSelectionHolder : public QObject {
public:
    explicit OperatorSelectionHolder(MainWindow6& window)
        : QObject(window.widget()), adapter(window), selection(adapter, dialogs)
    {
    }
    MainWindowOperatorSelection adapter;
    WidgetOperatorSelectionDialogs dialogs;
    OperatorSelection selection;
};

QPointer<OperatorSelectionHolder>& currentHolder()
{
    static QPointer<OperatorSelectionHolder> holder;
    return holder;
}

bool containsText(const QString& text, const QString& part)
{
    return !part.isEmpty() && text.contains(part, Qt::CaseInsensitive);
}

// What the user chose in the active-network popup; changes made in code pass unseen.
void activeNetworkChanged(MainWindow6& window, OperatorSelection& selection)
{
    if (window.mPopUpMenuRoamingInProgress)
        return;
    window.mPopUpMenuRoamingInProgress = true;
    RuntimeControl& popup = window.control(QStringLiteral("PopupMenuActiveNetworkData"));
    const int index = popup.ListIndex();
    const QString text = index >= 0 ? popup.List(index) : QString();
    const PopupTexts texts = PopupTexts::fromTable();
    if (text.compare(texts.listEntry, Qt::CaseInsensitive) == 0) {
        if (klTimer* watchdog = Engine().mDeadlockTimer)
            watchdog->setMode(0);
        selection.getReachableNetworks(false);
    } else if (containsText(text, texts.operatorRowMarker())) {
        if (index >= 1) {
            const std::shared_ptr<klConnectionInfo>& record = ConfiguratorApp::state().ConnectionInfo;
            if (record)
                record->manualSelectedNetwork = kStateToSet + operatorIdFromRow(text).value_or(QString());
            selection.setActiveNetwork(text);
        }
    } else if (containsText(text, texts.refresh)) {
        for (int row = popup.ListCount() - 1; row >= 1; --row) {
            popup.RemoveRow(row);
            QCoreApplication::processEvents();
        }
        selection.getReachableNetworks(false);
    } else if (containsText(text, texts.automatic)) {
        selection.setActiveNetworkToAutomatic();
    }
    window.mPopUpMenuRoamingInProgress = false;
}

}  // namespace

RuntimeControl& MainWindowOperatorSelection::popup() const
{
    return m_window.control(QStringLiteral("PopupMenuActiveNetworkData"));
}

PopupRows MainWindowOperatorSelection::activeNetworkPopup() const
{
    RuntimeControl& control = popup();
    PopupRows rows;
    for (int i = 0; i < control.ListCount(); ++i)
        rows.rows.append(control.List(i));
    rows.selected = control.ListIndex();
    return rows;
}

void MainWindowOperatorSelection::setActiveNetworkPopup(const PopupRows& rows)
{
    RuntimeControl& control = popup();
    const bool guarded = m_window.mPopUpMenuRoamingInProgress;
    m_window.mPopUpMenuRoamingInProgress = true;
    control.DeleteAllRows();
    for (const QString& row : rows.rows)
        control.AddRow(row);
    control.setListIndex(rows.selected);
    m_window.mPopUpMenuRoamingInProgress = guarded;
}

void MainWindowOperatorSelection::setChasingArrowsRoomerVisible(bool visible)
{
    m_window.control(QStringLiteral("ChasingArrowsRoomer")).setVisible(visible);
}

Control& MainWindowOperatorSelection::EditFieldTerminaloutput()
{
    return m_window.control(QStringLiteral("EditFieldTerminaloutput"));
}

bool& MainWindowOperatorSelection::mPopUpMenuRoamingInProgress() { return m_window.mPopUpMenuRoamingInProgress; }

void MainWindowOperatorSelection::setCheckBoxRoamingPref(bool on) { detectionNeighbours().setCheckBoxRoamingPref(on); }

std::shared_ptr<klConnectionInfo> MainWindowOperatorSelection::connectionInfo()
{
    return ConfiguratorApp::state().ConnectionInfo;
}

void MainWindowOperatorSelection::insertConnectionInfo(const std::shared_ptr<klConnectionInfo>& record)
{
    if (klConnectionInfoStorage* store = ConfiguratorApp::state().ConnectionInfos.get())
        store->insertConnectionInfo(record);
}

OperatorSelection* programOperatorSelection()
{
    OperatorSelectionHolder* holder = currentHolder();
    return holder ? &holder->selection : nullptr;
}

void bindOperatorSelection(MainWindow6& window)
{
    auto* holder = new OperatorSelectionHolder(window);
    currentHolder() = holder;
    OperatorSelection* selection = &holder->selection;
    window.bindHandler(QStringLiteral("PopupMenuActiveNetworkData_Change"),
                       [&window, selection](RuntimeControl&) { activeNetworkChanged(window, *selection); });
}

}  // namespace cvl
