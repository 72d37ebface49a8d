// Phases 4 (signal quality in the start-up chain) and 6 (one re-check after the initialisation):
// the signal query, its value as a percentage with a strength class, and what follows.
#pragma once

#include <QString>

namespace cvl {

class klPhone;

namespace Signalstrength {

inline bool IsSetAnzahl = false;
inline int signalStrengthRetries = 0;

void Check_SignalQuality();
void Check_SignalQualityAgain();
// The first call of a run sets the budget to n; later calls keep the current one.
int setOnceAnzahlWSQ(int n);
// Puts the module's two properties back to their start values.
void resetModule();

// The value text of a reply: after "+CSQ: ", or (phase 4, indicator devices whose query the
// reply echoes) from the indicator reply, or from the sixth character up to the first comma.
QString valueText(const QString& reply, bool phase4, const klPhone* phone);
// The leading number of a value text; 0 when there is none.
int valueOf(const QString& valueText);
// A reading is valid when 0 < v < 32.
inline bool isReading(int v) { return v > 0 && v < 32; }
// (v + 1) / 32 as a whole percentage.
int percentOf(int v);
// The caption's text number of a percentage: 431, 432 or 433.
int captionTextNumber(int percent);

}  // namespace Signalstrength
}  // namespace cvl
