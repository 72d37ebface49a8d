// Test helper: changes one profile <count> times, opening and closing it around every change as
// the programs do: "Test/k<i>" = i and the dial number. The store lies where the environment
// (CORVILO_ROOT, XDG_DATA_HOME) puts it.
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    using namespace qxnetworker;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <profile> <count>\n", argv[0]);
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    try {
        for (int i = 0; i < count; ++i) {
            QXCVLProfileHolder p(manager->open(name));
            p->setValue(QStringLiteral("Test/k%1").arg(i), i);
            p->setDialNumber(QStringLiteral("*99#%1").arg(i));
        }
    } catch (int code) {
        std::fprintf(stderr, "store error %d: %s\n", code, qPrintable(manager->getErrorMessage()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    QXCVLProfilesManager::release(manager);
    return 0;
}
