// Shortening of texts for fixed-size fields.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QFont>
#include <QRectF>
#include <QString>

namespace qxnetworker {

class QXNETWORKER_EXPORT QXStringHelper {
public:
    // Drops the first of the " "-separated words when there are two or more.
    static QString cutFirstWordFromString(const QString& text);
    // The longest start of text that, followed by "...", fits rect when drawn in font (the text
    // itself when it fits whole or no shorter start can be found). Needs a QGuiApplication.
    static QString cutString(const QString& text, const QRectF& rect, const QFont& font);
};

}  // namespace qxnetworker
