// The reply-line parsers of the device commands, on the device-info values alone: network lists
// (+COPS=?), the current operator (+COPS?), operator names (+COPN) and SMS memory usage (+CPMS?).
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

namespace cvl::replies {

// Operator code -> network name (the networks database).
using NameLookup = std::function<QString(const QString& operatorCode)>;

void parseNetworks(QVariantMap& values, const QString& line);
void parseNetStatus(QVariantMap& values, const QString& line, const NameLookup& name);
void parseOperatorNames(QVariantMap& values, const QString& line);
void parseMemoryUsage(QVariantMap& values, const QString& line);

}  // namespace cvl::replies
