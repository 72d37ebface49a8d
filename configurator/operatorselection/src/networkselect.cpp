#include "cvl/networkselect.h"

#include "cvl/layoutengine.h"
#include "cvl/runtimewindow.h"

#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/textutil.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

namespace cvl {

int CtrlSt::iEvent(int event)
{
    const auto row = TableTransition.constFind(myState);
    if (row != TableTransition.constEnd()) {
        const auto next = row->constFind(event);
        if (next != row->constEnd())
            myState = *next;
    }
    return myState;
}

myListBox::myListBox(QWidget* parent) : QTreeView(parent), m_model(new ConfigListModel(this))
{
    setObjectName(QStringLiteral("ListBox1"));
    m_model->setHeading(QStringLiteral("Network"));
    setModel(m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    header()->setStretchLastSection(true);
}

QString myListBox::getselection() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty())
        return {};
    const auto tag = myDictionary.constFind(m_model->text(selected.first().row()));
    return tag == myDictionary.constEnd() ? QString() : tag->toString();
}

void myListBox::addRow(const QVariant& tag, const QString& text)
{
    myDictionary.insert(text, tag);
    m_model->AddRow(text);
}

void myListBox::deleteallrows()
{
    myDictionary = {};
    m_model->DeleteAllRows();
}

namespace {

const ControlRecord kNetworkWindowControls[] = {
    {1, "PushButtonClose", -1, ControlClass::PushButton, 186, 518, 91, 20, true, true, "Close**", 0, nullptr, 12, 0, 0,
     nullptr, 0},
};

// The list is the controller's own widget; the window layer sees it as a control of this record.
const ControlRecord kListBox1 = {2, "ListBox1", -1, ControlClass::ListBox, 13, 1, 280, 505, true, true, nullptr, 0, nullptr,
                                 12, ControlFlag::Heading, 0, nullptr, 1};

}  // namespace

// The window's content on the window layer; the size the layout engine gives it is the window's.
class NetworkWindowLayout : public RuntimeWindow {
public:
    explicit NetworkWindowLayout(QWidget& frame)
        : RuntimeWindow(WindowRecord{"Network", 301, 558}, kNetworkWindowControls), m_frame(frame)
    {
    }
    void setWindowWidth(int width) override
    {
        RuntimeWindow::setWindowWidth(width);
        m_frame.setFixedWidth(WindowWidth());
    }
    void setWindowHeight(int height) override
    {
        RuntimeWindow::setWindowHeight(height);
        m_frame.setFixedHeight(WindowHeight());
    }

    std::unique_ptr<RuntimeControl> listBox1;

private:
    QWidget& m_frame;
};

vw_networkselectWindow::vw_networkselectWindow(ctrl_networkselect* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("vw_networkselect"));
    setWindowTitle(QStringLiteral("Network"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setMinimumSize(64, 64);
    m_layout = std::make_unique<NetworkWindowLayout>(*this);
    QWidget* content = m_layout->content();
    content->setParent(this);
    content->move(0, 0);
    resize(content->size());
    m_pushButtonClose = qobject_cast<QPushButton*>(m_layout->RuntimeWindowControlByName(QStringLiteral("PushButtonClose"))->widget());
    m_pushButtonClose->setAutoDefault(false);
    m_listBox1 = new myListBox(content);
    m_listBox1->setObjectName(QStringLiteral("ListBox1"));
    m_listBox1->setFont(m_pushButtonClose->font());
    m_listBox1->setGeometry(kListBox1.left, kListBox1.top, kListBox1.width, kListBox1.height);
    m_layout->listBox1 = std::make_unique<RuntimeControl>(*m_layout, kListBox1, m_listBox1);
    connect(m_pushButtonClose, &QPushButton::clicked, this, [this] { PushButtonClose_Action(); });
    connect(m_listBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListBox1_Change(); });
    // Opens with its creation, hidden.
    exOpen();
}

vw_networkselectWindow::~vw_networkselectWindow() = default;

void vw_networkselectWindow::exOpen()
{
    RuntimeControl* list = m_layout->listBox1.get();
    RuntimeControl* button = m_layout->RuntimeWindowControlByName(QStringLiteral("PushButtonClose"));
    auto listDrops = std::make_shared<Drops>(list);
    auto buttonDrops = std::make_shared<Drops>(button);
    buttonDrops->addBounding(list, 6, 0);   // right edges together
    buttonDrops->addBounding(list, 2, 10);  // 10 below the list
    eldo = std::make_unique<ElementDrops>(m_layout.get());
    eldo->offsetX = 10;
    eldo->offsetY = 10;
    eldo->addDrops(listDrops);
    eldo->addDrops(buttonDrops);
    button->setText(GlobalsAndUtils::texte(319));
    Sizer::size(button, 3);
    eldo->arrange();
    m_listBox1->rows()->setHeading(GlobalsAndUtils::texte(399));
}

void vw_networkselectWindow::arrange()
{
    if (eldo)
        eldo->arrange();
}

bool vw_networkselectWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        arrange();
    return QWidget::event(e);
}

void vw_networkselectWindow::PushButtonClose_Action()
{
    m_controller->iEvent(11);
    m_controller->iEvent(12);
}

void vw_networkselectWindow::ListBox1_Change()
{
    if (m_listBox1->rows()->ListCount() < 1)
        return;
    m_controller->iEvent(10);
    m_controller->iEvent(12);
}

ctrl_networkselect::ctrl_networkselect()
{
    vw_networkselect = std::make_unique<vw_networkselectWindow>(this);
    myState = 1;
    TableTransition = {};
    TableTransition.insert(1, {{11, 4}, {10, 3}, {14, 1}});
    TableTransition.insert(2, {{13, 1}, {12, 2}});
    TableTransition.insert(3, {{12, 2}});
    TableTransition.insert(4, {{12, 2}});
    myState = 2;
}

ctrl_networkselect::~ctrl_networkselect()
{
    // The lister goes before the window whose list it fills.
    fetchConfigDataThread.reset();
    vw_networkselect.reset();
}

int ctrl_networkselect::iEvent(int)
{
    ModulUtils::debugmsg(QStringLiteral("please remove reference to this function and check dependences, manuelly "
                                        "choosing of network settings implemented now in other place"));
    return 0;
}

void ctrl_networkselect::activateChanges_old() { ModulUtils::debugmsg(QStringLiteral("to remove")); }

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

int ctrl_networkselect::getIndexOfCustomSettingsEntry() const
{
    const ConfigListModel& rows = list();
    for (int r = 0; r < rows.ListCount(); ++r)
        if (std::dynamic_pointer_cast<ConfigCustomSettings>(rows.configTag(r)))
            return r;
    return -1;
}

void ctrl_networkselect::removeCustomSettingsFromListBox()
{
    const int row = getIndexOfCustomSettingsEntry();
    if (row >= 0)
        list().RemoveRow(row);
}

void ctrl_networkselect::addCustomSettingsToListBox()
{
    const std::shared_ptr<ConfigCustomSettings> custom = GlobalDBProperties::customSettingsConfig;
    if (!GlobalDBProperties::customSettingsActive || !custom)
        return;
    ConfigListModel& rows = list();
    auto op = std::make_shared<CustomSettingsOperator>();
    int row = getIndexOfCustomSettingsEntry();
    if (row < 0) {
        rows.InsertRow(0, custom->name());
        row = 0;
    }
    rows.setOperatorTag(row, std::move(op));
    rows.setConfigTag(row, custom);
}

mdl_networkselect::mdl_networkselect(std::function<ctrl_networkselect*()> appController)
    : m_appController(std::move(appController))
{
}

ctrl_networkselect& mdl_networkselect::controller() const
{
    ctrl_networkselect* ctrl = m_appController ? m_appController() : nullptr;
    if (!ctrl)
        throw NilObjectException("mdl_networkselect: no network-selection controller");
    return *ctrl;
}

void mdl_networkselect::addCustomConfig() { controller().addCustomSettingsToListBox(); }

void mdl_networkselect::deleteCustomConfig() { controller().removeCustomSettingsFromListBox(); }

QString mdl_networkselect::generateDefaultVPN() const
{
    const QString sk = QStringLiteral(";");
    QString record = QStringLiteral("00001") + sk;
    record += QStringLiteral("!! [MARK_CUSTOM_SETTING]") + sk + QStringLiteral("2") + sk;
    for (const char* field : {"my.APN.com", "01", "my_username", "an_lumberox", "000.000.000.000", "000.000.000.000"})
        record += QString::fromLatin1(field) + sk;
    record += sk + sk + sk + QStringLiteral("VPNX") + sk + QStringLiteral("\r");
    return record;
}

}  // namespace cvl
