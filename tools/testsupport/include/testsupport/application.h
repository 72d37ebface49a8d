#pragma once

class QCoreApplication;

namespace testsupport {

// The process's QCoreApplication, created under `name` when there is none yet.
QCoreApplication* ensureCoreApplication(const char* name);

}  // namespace testsupport
