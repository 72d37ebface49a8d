// Keeps top-level windows on the screen that holds their parent.
#pragma once

#include "QXControls/QXControlsExport.h"

class QScreen;
class QWidget;

namespace QXWindowPlacement {

// The screen that holds the centre of anchor, else the window's own screen, else the primary one.
QXCONTROLS_EXPORT QScreen* screenFor(const QWidget* window, const QWidget* anchor = nullptr);

// Puts window's frame inside the available area of that screen: made smaller (not below its
// minimum size) when it is taller or wider, then moved in where it passes an edge.
QXCONTROLS_EXPORT void keepOnScreen(QWidget* window, const QWidget* anchor = nullptr);

}  // namespace QXWindowPlacement
