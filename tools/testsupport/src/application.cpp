#include "testsupport/application.h"

#include <QCoreApplication>

#include <cstring>

namespace testsupport {

QCoreApplication* ensureCoreApplication(const char* name)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app;
    // The application keeps argc and argv for its life.
    static int argc = 1;
    static char stored[128];
    std::strncpy(stored, name, sizeof stored - 1);
    static char* argv[] = {stored, nullptr};
    return new QCoreApplication(argc, argv);
}

}  // namespace testsupport
