// The settings lister: fills a list with one row per operator and dial setting of the database
// (country, operator, setting, code), each row carrying the operator and the setting as tags.
// It runs on the main thread in slices, one zero-time timer event per switch point, so the
// event loop stays live while the list fills.
#pragma once

#include "cvl/configs.h"
#include "cvl/country.h"
#include "cvl/dbcommunicator.h"
#include "cvl/networkoperator.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>

namespace cvl {

// Rows of a shown text and two tags: column 0 an operator, column 1 (not shown) a setting.
class ConfigListModel : public QAbstractListModel {
public:
    explicit ConfigListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setHeading(const QString& heading);
    void AddRow(const QString& text);
    // At `row` (0 puts it at the top).
    void InsertRow(int row, const QString& text);
    void DeleteAllRows();
    // OutOfBoundsException for a row outside the list.
    void RemoveRow(int row);
    int ListCount() const { return static_cast<int>(m_rows.size()); }
    // OutOfBoundsException for a row outside the list.
    QString text(int row) const;
    std::shared_ptr<NetworkOperator> operatorTag(int row) const;
    std::shared_ptr<Config> configTag(int row) const;
    void setOperatorTag(int row, std::shared_ptr<NetworkOperator> tag);
    void setConfigTag(int row, std::shared_ptr<Config> tag);

private:
    struct Row {
        QString text;
        std::shared_ptr<NetworkOperator> op;
        std::shared_ptr<Config> config;
    };
    const Row& at(int row) const;
    Row& at(int row);

    QList<Row> m_rows;
    QString m_heading;
};

// Told by the lister when every country has been listed.
class FetchConfigsInterface {
public:
    virtual ~FetchConfigsInterface() = default;
    virtual void endOfConfigsRead() = 0;
};

class FetchConfigsThread {
public:
    enum class State { Created, Initialised, Running, Completed, Ended };

    FetchConfigsThread();
    ~FetchConfigsThread();
    FetchConfigsThread(const FetchConfigsThread&) = delete;
    FetchConfigsThread& operator=(const FetchConfigsThread&) = delete;

    // Keeps the four; no checks. The countries are listed in this order.
    void init(std::shared_ptr<DBCommunicator> communicator, FetchConfigsInterface* caller, ConfigListModel* lBox,
              const QList<std::shared_ptr<Country>>& allCountries);
    // Schedules the body on the event loop and returns at once; the body runs once.
    void Run();
    // Ends the body at its next switch point: no message, no callback.
    void Kill();
    State state() const { return m_state; }

    // The row text: "<short name> <operator> <setting> - [<mcc>-<full mnc>]".
    static QString rowText(const Country& country, const NetworkOperator& op, const Config& setting);

    FetchConfigsInterface* caller = nullptr;
    std::shared_ptr<DBCommunicator> communicator;
    QPointer<ConfigListModel> lBox;
    QList<std::shared_ptr<Country>> allCountries;

private:
    // The body as a coroutine that suspends at each switch point.
    struct Slices {
        struct promise_type {
            std::exception_ptr error;
            Slices get_return_object() { return Slices{std::coroutine_handle<promise_type>::from_promise(*this)}; }
            std::suspend_always initial_suspend() noexcept { return {}; }
            std::suspend_always final_suspend() noexcept { return {}; }
            std::suspend_always yield_value(int) noexcept { return {}; }
            void return_void() {}
            void unhandled_exception() { error = std::current_exception(); }
        };
        explicit Slices(std::coroutine_handle<promise_type> h = {}) : handle(h) {}
        Slices(Slices&& other) noexcept : handle(std::exchange(other.handle, {})) {}
        Slices& operator=(Slices&& other) noexcept;
        ~Slices();
        // Runs to the next switch point; false once the body has ended. The body's error leaves here.
        bool resume();
        std::coroutine_handle<promise_type> handle;
    };

    Slices Event_Run();
    void addRow(const Country& country, const std::shared_ptr<NetworkOperator>& op,
                const std::shared_ptr<Config>& setting);
    void schedule();
    void slice();

    Slices m_body;
    QObject m_timerContext;
    State m_state = State::Created;
    bool m_killed = false;
};

}  // namespace cvl
