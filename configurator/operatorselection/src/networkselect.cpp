#include "cvl/networkselect.h"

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

vw_networkselectWindow::vw_networkselectWindow(ctrl_networkselect* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("vw_networkselect"));
    setWindowTitle(QStringLiteral("Network"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setMinimumSize(64, 64);
    resize(301, 558);
    QFont font = this->font();
    font.setPointSize(12);
    m_pushButtonClose = new QPushButton(QStringLiteral("Close**"), this);
    m_pushButtonClose->setObjectName(QStringLiteral("PushButtonClose"));
    m_pushButtonClose->setFont(font);
    m_pushButtonClose->setGeometry(186, 518, 91, 20);
    m_pushButtonClose->setAutoDefault(false);
    m_listBox1 = new myListBox(this);
    m_listBox1->setFont(font);
    m_listBox1->setGeometry(13, 1, 280, 505);
    connect(m_pushButtonClose, &QPushButton::clicked, this, [this] { PushButtonClose_Action(); });
    connect(m_listBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListBox1_Change(); });
    // Opens with its creation, hidden.
    exOpen();
}

void vw_networkselectWindow::exOpen()
{
    m_pushButtonClose->setText(GlobalsAndUtils::texte(319));
    // The push button's width follows its caption.
    m_pushButtonClose->resize(m_pushButtonClose->sizeHint().width(), m_pushButtonClose->height());
    m_opened = true;
    arrange();
    m_listBox1->rows()->setHeading(GlobalsAndUtils::texte(399));
}

void vw_networkselectWindow::arrange()
{
    // The list stays; the button's right edge on the list's, its top 10 below it; the window
    // grows to its content with a margin of 10.
    constexpr int margin = 10;
    const QRect list = m_listBox1->geometry();
    QRect button = m_pushButtonClose->geometry();
    button.moveRight(list.x() + list.width() - 1);
    button.moveTop(list.y() + list.height() + margin);
    m_pushButtonClose->setGeometry(button);
    const int right = std::max(list.x() + list.width(), button.x() + button.width());
    const int bottom = std::max(list.y() + list.height(), button.y() + button.height());
    setFixedSize(right + margin, bottom + margin);
}

bool vw_networkselectWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && m_opened)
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
