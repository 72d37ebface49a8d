// The shared preferences of the user's programs: one XML property list in
// $XDG_CONFIG_HOME/corvilo/, loaded into memory, changed there and written back atomically with
// mode 0600 (it can hold the connection password).
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qxnetworker {

class QXCVLAppRepository;

class QXNETWORKER_EXPORT QXPreferencesStorage {
public:
    QXPreferencesStorage() = default;
    virtual ~QXPreferencesStorage() = default;

    // The first call fixes the file: the user's preferences folder and fileName. Every call
    // replaces the values with the file's (none when it is missing or unreadable).
    void load(const QString& fileName);
    // Writes the values atomically. Throws corvilo::QXException "Invalid preferences URL" before
    // the first load, "Error store preferences to URL" when the write failed (the file stays).
    virtual void store();
    // Sets an entry; an invalid value removes it.
    virtual void setValue(const QVariant& value, const QString& preference);
    virtual QVariant getValueForPreference(const QString& preference) const;

    QString fileUrl() const { return m_path; }

protected:
    QString m_path;
    std::optional<QVariantMap> m_values;  // none before the first load
};

// The process-wide preferences with the product's built-in defaults and a reset that can be
// undone until the next store.
class QXNETWORKER_EXPORT QXCVLPreferencesStorage : public QXPreferencesStorage {
public:
    // The shared preferences file (the main application's identifier with ".plist").
    static constexpr const char kSharedPreferencesFile[] = "org.corvilo.Corvilo.plist";
    // The update checker's own settings.
    static constexpr const char kUpdateAutomaticChecks[] = "UpdateEnableAutomaticChecks";
    static constexpr const char kUpdateCheckIntervalType[] = "UpdateCheckIntervalType";
    static constexpr const char kUpdateCheckInterval[] = "UpdateCheckInterval";

    static QXCVLPreferencesStorage* getInstance();
    // Destroys the singleton (tests; programs keep it).
    static void releaseInstance();

    // Builds the defaults; "OpenHomePageAutomatically" comes from edition's
    // "/corvilo/Web/OpenHomePage", else from the main application's repository, and has no
    // default when the edition has none.
    explicit QXCVLPreferencesStorage(const QXCVLAppRepository* edition = nullptr);

    // The loaded entry, else the built-in default, else an invalid value.
    QVariant getValueForPreference(const QString& preference) const override;
    const QVariantMap& defaults() const { return m_defaults; }

    // Removes every preference of the defaults table except "NumberOfDays", and "OpenHomePage",
    // keeping a copy for restoreRemovedPreferences.
    void removeAllPreferences();
    void restoreRemovedPreferences();
    // Drops the kept copy, then stores.
    void store() override;

private:
    QVariantMap m_defaults;
    std::optional<QVariantMap> m_backup;
};

}  // namespace qxnetworker
