#include "cvl/networkselect.h"

#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"

#include <QHeaderView>

namespace cvl {

myListBox::myListBox(QWidget* parent) : QTreeView(parent), m_model(new ConfigListModel(this))
{
    setObjectName(QStringLiteral("ListBox1"));
    m_model->setHeading(QStringLiteral("Network"));
    setModel(m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(true);
}

vw_networkselectWindow::vw_networkselectWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vw_networkselect"));
    resize(520, 360);
    m_listBox1 = new myListBox(this);
    m_listBox1->setGeometry(20, 20, 480, 320);
}

ctrl_networkselect::ctrl_networkselect() : vw_networkselect(std::make_unique<vw_networkselectWindow>()) {}

ctrl_networkselect::~ctrl_networkselect()
{
    // The lister goes before the window whose list it fills.
    fetchConfigDataThread.reset();
    vw_networkselect.reset();
}

ConfigListModel& ctrl_networkselect::list() const
{
    if (!vw_networkselect)
        throw NilObjectException("ctrl_networkselect: no network-selection window");
    return *vw_networkselect->ListBox1()->rows();
}

void ctrl_networkselect::runFetchConfigsThread()
{
    if (fetchConfigDataThread)
        return;
    ConfigListModel& rows = list();
    fetchConfigDataThread = std::make_unique<FetchConfigsThread>();
    fetchConfigDataThread->init(GlobalDBProperties::dbComm, this, &rows, GlobalDBProperties::allCountries);
    fetchConfigDataThread->Run();
}

void ctrl_networkselect::endOfConfigsRead() { listAlreadyFilled = true; }

std::shared_ptr<NetworkOperator> ctrl_networkselect::getOperatorFromList(int id, const QString& networkType) const
{
    const ConfigListModel& rows = list();
    for (int r = 0; r < rows.ListCount(); ++r) {
        const auto op = rows.operatorTag(r);
        if (op && op->id() == id && text::same(op->networkType(), networkType))
            return op;
    }
    return nullptr;
}

QList<std::shared_ptr<Config>> ctrl_networkselect::getConfigFromList(int id, const QString& configType) const
{
    const ConfigListModel& rows = list();
    for (int r = 0; r < rows.ListCount(); ++r) {
        const auto config = rows.configTag(r);
        if (config && config->id() == id && text::same(config->configType(), configType))
            return {config};
    }
    return {};
}

QList<std::shared_ptr<Config>> ctrl_networkselect::getChoosedConfigs() const
{
    if (!m_choosedConfig)
        return {};
    return {m_choosedConfig};
}

void ctrl_networkselect::addCustomSettingsToListBox()
{
    const std::shared_ptr<ConfigCustomSettings> custom = GlobalDBProperties::customSettingsConfig;
    if (!GlobalDBProperties::customSettingsActive || !custom)
        return;
    ConfigListModel& rows = list();
    int row = -1;
    for (int r = 0; r < rows.ListCount(); ++r) {
        if (std::dynamic_pointer_cast<ConfigCustomSettings>(rows.configTag(r))) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        rows.InsertRow(0, custom->name());
        row = 0;
    }
    rows.setOperatorTag(row, std::make_shared<CustomSettingsOperator>());
    rows.setConfigTag(row, custom);
}

}  // namespace cvl
