// The modem-script form of profile commands: a backslash and the decimal character code stand
// for special characters ("\34" a double quote, "\92" a backslash, "\13" a carriage return).
#pragma once

#include <QString>

namespace cvl::DialupNetwork {

// The escaped form of a whole command text: every backslash written as "\92", carriage returns
// and line feeds dropped, everything else (double quotes too) copied.
QString F_SCP_ForCVL(const QString& text);

// One field of a command before it is appended: a separator and a plain value (",0"), or a
// separator and a value in "\34" quotes. An empty field gives the empty text, so no comma is
// left behind; a piece with two double quotes in a row loses its double quotes.
QString F_SPK(const QString& piece);

}  // namespace cvl::DialupNetwork
