#include "cvl/fetchconfigs.h"

#include "cvl/app.h"
#include "cvl/differfunktions.h"
#include "cvl/modulutils.h"
#include "cvl/realsqldb.h"

#include <QTimer>

namespace cvl {

// ---- ConfigListModel

ConfigListModel::ConfigListModel(QObject* parent) : QAbstractListModel(parent) {}

int ConfigListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ConfigListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return {};
    return m_rows[index.row()].text;
}

QVariant ConfigListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_heading;
    return {};
}

void ConfigListModel::setHeading(const QString& heading)
{
    m_heading = heading;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

void ConfigListModel::AddRow(const QString& text) { InsertRow(ListCount(), text); }

void ConfigListModel::InsertRow(int row, const QString& text)
{
    row = std::clamp(row, 0, ListCount());
    beginInsertRows({}, row, row);
    m_rows.insert(row, Row{text, nullptr, nullptr});
    endInsertRows();
}

void ConfigListModel::DeleteAllRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void ConfigListModel::RemoveRow(int row)
{
    at(row);
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

const ConfigListModel::Row& ConfigListModel::at(int row) const
{
    if (row < 0 || row >= m_rows.size())
        throw OutOfBoundsException("list row " + std::to_string(row) + " outside the list");
    return m_rows[row];
}

ConfigListModel::Row& ConfigListModel::at(int row)
{
    return const_cast<Row&>(static_cast<const ConfigListModel*>(this)->at(row));
}

QString ConfigListModel::text(int row) const { return at(row).text; }
std::shared_ptr<NetworkOperator> ConfigListModel::operatorTag(int row) const { return at(row).op; }
std::shared_ptr<Config> ConfigListModel::configTag(int row) const { return at(row).config; }
void ConfigListModel::setOperatorTag(int row, std::shared_ptr<NetworkOperator> tag) { at(row).op = std::move(tag); }
void ConfigListModel::setConfigTag(int row, std::shared_ptr<Config> tag) { at(row).config = std::move(tag); }

// ---- FetchConfigsThread

FetchConfigsThread::Slices& FetchConfigsThread::Slices::operator=(Slices&& other) noexcept
{
    if (this != &other) {
        if (handle)
            handle.destroy();
        handle = std::exchange(other.handle, {});
    }
    return *this;
}

FetchConfigsThread::Slices::~Slices()
{
    if (handle)
        handle.destroy();
}

bool FetchConfigsThread::Slices::resume()
{
    if (!handle || handle.done())
        return false;
    handle.resume();
    if (handle.promise().error)
        std::rethrow_exception(std::exchange(handle.promise().error, {}));
    return !handle.done();
}

FetchConfigsThread::FetchConfigsThread() = default;
FetchConfigsThread::~FetchConfigsThread() = default;

void FetchConfigsThread::init(std::shared_ptr<DBCommunicator> communicatorArg, FetchConfigsInterface* callerArg,
                              ConfigListModel* lBoxArg, const QList<std::shared_ptr<Country>>& countries)
{
    caller = callerArg;
    communicator = std::move(communicatorArg);
    lBox = lBoxArg;
    allCountries = countries;
    if (m_state == State::Created)
        m_state = State::Initialised;
}

void FetchConfigsThread::Run()
{
    if (m_state == State::Running || m_state == State::Completed || m_state == State::Ended)
        return;
    m_state = State::Running;
    m_body = Event_Run();
    schedule();
}

void FetchConfigsThread::Kill()
{
    m_killed = true;
    if (m_state == State::Running)
        m_state = State::Ended;
}

QString FetchConfigsThread::rowText(const Country& country, const NetworkOperator& op, const Config& setting)
{
    return country.countryNameShort() + u' ' + op.name() + u' ' + setting.name() + QStringLiteral(" - [") +
           QString::number(op.mcc()) + u'-' + op.get_full_mnc() + u']';
}

void FetchConfigsThread::schedule()
{
    QTimer::singleShot(0, &m_timerContext, [this] { slice(); });
}

void FetchConfigsThread::slice()
{
    if (m_killed) {
        m_body = Slices();
        return;
    }
    bool more = false;
    try {
        more = m_body.resume();
    } catch (const DBException& e) {
        m_state = State::Ended;
        App().hooks().showMessage(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        return;
    } catch (const QuitException&) {
        m_state = State::Ended;
        throw;
    } catch (...) {
        m_state = State::Ended;
        App().hooks().showMessage(QStringLiteral("undefined error, the application will close now..."));
        App().hooks().quit(1);
        return;
    }
    if (more)
        schedule();
    else if (m_state == State::Running)
        m_state = State::Completed;
}

void FetchConfigsThread::addRow(const Country& country, const std::shared_ptr<NetworkOperator>& op,
                                const std::shared_ptr<Config>& setting)
{
    if (!lBox)
        throw NilObjectException("settings lister: no list");
    if (!setting)
        throw NilObjectException("settings lister: missing setting");
    // Nothing else runs between the append and the two tags, so the last row is ours.
    lBox->AddRow(rowText(country, *op, *setting));
    const int r = lBox->ListCount() - 1;
    lBox->setOperatorTag(r, op);
    lBox->setConfigTag(r, setting);
}

FetchConfigsThread::Slices FetchConfigsThread::Event_Run()
{
    static const char* const kTypes[] = {"gprs", "edge", "umts", "wap", "mms"};
    const auto settingsOf = [](DBCommunicator& db, const std::shared_ptr<NetworkOperator>& op, const QString& kind) {
        QList<std::shared_ptr<Config>> settings;
        for (const char* type : kTypes)
            differFunktions::appendArrayToArray(settings, db.getConfigs(op, QString::fromLatin1(type), kind));
        return settings;
    };
    // The queries go through the module's communicator, which is the one handed to init.
    const auto db = [] {
        const std::shared_ptr<DBCommunicator> comm = GlobalDBProperties::dbComm;
        if (!comm)
            throw NilObjectException("settings lister: no database object");
        return comm;
    };
    for (qsizetype ci = 0; ci <= allCountries.size() - 1; ++ci) {
        const std::shared_ptr<Country> country = allCountries[ci];
        if (!country)
            throw NilObjectException("settings lister: missing country");
        const QList<std::shared_ptr<REALNO>> networks = db()->getRealOperators(country);
        for (const std::shared_ptr<REALNO>& network : networks) {
            if (!network)
                throw NilObjectException("settings lister: missing operator");
            for (const auto& setting : settingsOf(*db(), network, QStringLiteral("real"))) {
                addRow(*country, network, setting);
                co_yield 0;
            }
            const QList<std::shared_ptr<MVNO>> mvnos = db()->getMvnoOperators(network);
            for (const std::shared_ptr<MVNO>& mvno : mvnos) {
                if (!mvno)
                    throw NilObjectException("settings lister: missing operator");
                for (const auto& setting : settingsOf(*db(), mvno, QStringLiteral("mvno"))) {
                    addRow(*country, mvno, setting);
                    co_yield 0;
                }
                co_yield 0;
            }
            co_yield 0;
        }
        co_yield 0;
    }
    if (!caller)
        throw NilObjectException("settings lister: no caller");
    caller->endOfConfigsRead();
}

}  // namespace cvl
