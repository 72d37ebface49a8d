#include "testsupport/testdata.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <stdexcept>

namespace testsupport {

QString testdataDir()
{
    const QString fromEnv = qEnvironmentVariable("CORVILO_TESTDATA_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(CORVILO_TESTDATA_DEFAULT) : fromEnv;
}

QByteArray readTestdata(const QString& relative)
{
    const QString path = testdataDir() + u'/' + relative;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("test data file missing or unreadable: " + path.toStdString() + " (" +
                                 f.errorString().toStdString() + ")");
    return f.readAll();
}

QJsonArray testdataArray(const QString& relative)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readTestdata(relative), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw std::runtime_error("test data file is no JSON array: " + (testdataDir() + u'/' + relative).toStdString() +
                                 " (" + error.errorString().toStdString() + ")");
    return doc.array();
}

}  // namespace testsupport
