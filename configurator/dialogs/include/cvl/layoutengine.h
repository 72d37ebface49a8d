// The layout-constraint engine: controls placed by integer-coded rules relative to other
// controls, then the window sized to enclose them plus a right and a bottom margin; and Sizer,
// which estimates a control's size from its text.
#pragma once

#include <QList>

#include <memory>

namespace cvl {

class Control;
class RuntimeWindow;

// One rule: code, distance and the reference control.
class Bounds {
public:
    int Typ = 0;
    int Distance = 0;
    Control* Element = nullptr;
};

// One control and its rules, applied first to last.
class Drops {
public:
    explicit Drops(Control* control) : Element(control) {}
    // Appends a rule; nothing is checked or computed until arrange.
    void addBounding(Control* reference, int typ, int distance);
    // Applies the rules; NilObjectException for a missing control or reference.
    void arrange();

    Control* Element = nullptr;
    QList<std::shared_ptr<Bounds>> Bounding;
};

// One window's managed controls.
class ElementDrops {
public:
    explicit ElementDrops(RuntimeWindow* window) : myWindow(window) {}
    void addDrops(std::shared_ptr<Drops> drops);
    // Arranges every Drops in order, records the extent and, with ExpandWindow, sets the window's
    // height to offsetY + yMax, then its width to offsetX + xMax.
    void arrange();

    QList<std::shared_ptr<Drops>> ListOf;
    RuntimeWindow* myWindow = nullptr;
    int xMax = 0;
    int yMax = 0;
    bool ExpandWindow = true;
    int offsetX = 20;
    int offsetY = 20;
};

namespace Sizer {
// Kind 1 static text, 2 radio button, 3 push button: the width (and for 1 and 2 the height) from
// the text's length and size. Other kinds do nothing. IllegalCastException for a control of
// another class, NilObjectException for none.
void size(Control* control, int kind);
}  // namespace Sizer

}  // namespace cvl
