#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace testsupport {

// The folder of the project's real test data: $CORVILO_TESTDATA_DIR when set, else the
// checkout's testdata/.
QString testdataDir();
// The bytes of a file of that folder (a path relative to it). A file that cannot be read
// throws std::runtime_error naming it, so that a test without its data fails.
QByteArray readTestdata(const QString& relative);
// The JSON array of a file of that folder; throws as above, and for a file that is no array.
QJsonArray testdataArray(const QString& relative);

}  // namespace testsupport
