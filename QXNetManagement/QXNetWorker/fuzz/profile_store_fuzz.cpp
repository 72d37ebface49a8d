// The profile store over any tree a store file can hold: the input is a property list (the
// deciphered content), written as the user's store under the built-in key; then the programs'
// readers and the recognition run over it. Everything must end in values or a thrown error.
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXConnProfileRecognition.h"

#include "../tests/fake_kit.h"

#include "QXRegistrationCore/QXRegistry.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace qxnetworker;

namespace {

// Runs its setup once per process; later inputs share the directory and overwrite the same store
// file. The environment must be in place before any path or the manager is asked for, so this is
// called first. The object is never deleted.
QTemporaryDir* root()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir();
        qputenv("CORVILO_ROOT", QFile::encodeName(d->path()));
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        // With no key from the environment the manager uses its built-in one, the same key the
        // inputs are encoded with.
        qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
        corvilo::paths::makeDirectory(corvilo::paths::userDataDir(), 0700);
        return d;
    }();
    return dir;
}

// The results are dropped; what counts is that each conversion of an odd value returns or throws.
// The first throw ends the reading of this profile.
void readEverything(QXCVLProfile& p)
{
    p.getDeviceName();
    p.getMaxDownSpeed();
    p.getDNSAddrs();
    p.getOperatorID();
    p.getPinNumber();
    p.getRoamingSituation();
    p.getTimeLimit();
    p.getIMSINumber();
    p.getAuthPasswd();
    p.getCurrConnectionSessionGUID();
}

// Swallows only the two kinds of error that count as a proper end; anything else escapes and stops
// the fuzzer. Separate calls keep a throw in one reader from skipping the next.
template <typename F> void guarded(F f)
{
    try {
        f();
    } catch (int) {
    } catch (const corvilo::QXException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Shift binds tighter than comparison, so 65536 bytes are still accepted and 65537 are not.
    if (!data || size > 1 << 16)
        return 0;
    root();
    const std::optional<QVariant> parsed =
        corvilo::plist::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return 0;
    // The input is encoded here, so mutated bytes reach the readers as a tree instead of failing
    // at the decoding.
    const QByteArray file = qxRegistryEncode(parsed->toMap(), QByteArray(QXCVLProfilesManager::kDefaultStoreKey));
    if (file.isEmpty() || !corvilo::plist::writeFileAtomically(corvilo::paths::userRepositoryFile(), file, 0600))
        return 0;

    // Fetched only after the store file is written and released at the end, so each input gets its
    // own manager. The early returns all lie above this line.
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    guarded([&] { manager->isProfileExists(); });
    guarded([&] {
        const QStringList names = manager->findAndCopyAll();
        // Eight profiles at most keep a run short when the input holds many names.
        for (qsizetype i = 0; i < names.size() && i < 8; ++i)
            guarded([&] {
                QXCVLProfileHolder p(manager->open(names.at(i)));
                readEverything(*p);
            });
    });
    guarded([&] { manager->find({{QStringLiteral("Device/Device Name"), QStringLiteral("ttyUSB0")}}); });
    guarded([&] {
        QXCVLProfileHolder p(manager->open());
        readEverything(*p);
    });
    guarded([&] {
        QXCVLUserRepository repo;
        if (repo.beginSession())
            repo.valueForPath(QLatin1String(QXCVLUserRepository::kSimNumber));
        repo.lastSessionGUID();
    });
    FakeKit kit;
    // The same device name as in the search above, so an input that contains it can match in both
    // places.
    kit.devices = {{QStringLiteral("ttyUSB0")}};
    QXConnProfileRecognition recognition(kit);
    guarded([&] { recognition.recognizeProfileByCurrentDevices(); });
    guarded([&] { recognition.recognizeProfileByCurrentIMSI(); });
    guarded([&] { recognition.duplicateProfileForCurrentIMSI(); });
    QXCVLProfilesManager::release(manager);
    return 0;
}
