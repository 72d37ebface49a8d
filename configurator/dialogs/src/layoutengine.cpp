#include "cvl/layoutengine.h"

#include "cvl/modulutils.h"
#include "cvl/runtimewindow.h"

#include <cmath>
#include <cstdint>

namespace cvl {
namespace {

int trunc32(double value)
{
    return static_cast<int>(std::trunc(value));
}

Control& need(Control* control, const char* what)
{
    if (!control)
        throw NilObjectException(std::string("the layout has no ") + what);
    return *control;
}

// Integer rules wrap like the 32-bit arithmetic they stand for.
int add(long long value)
{
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

void applyRule(Control& c, const Bounds& rule)
{
    const int d = rule.Distance;
    switch (rule.Typ) {
    case 9:
    case 11: return;
    default:
        if (rule.Typ < 1 || rule.Typ > 18)
            return;
    }
    const Control& r = need(rule.Element, "reference control");
    const long long rl = r.Left(), rt = r.Top(), rw = r.Width(), rh = r.Height();
    switch (rule.Typ) {
    case 1: c.setLeft(add(rl + rw + d)); break;
    case 2: c.setTop(add(rt + rh + d)); break;
    case 3: c.setLeft(add(rl - d - c.Width())); break;
    case 4: c.setTop(add(rt - d - c.Height())); break;
    case 5: c.setLeft(add(rl + d)); break;
    case 6: c.setLeft(add(rl + rw - c.Width() - d)); break;
    case 7: c.setTop(add(rt + rh - c.Height() + d)); break;
    case 8: c.setTop(add(rt + d)); break;
    case 10: c.setHeight(add(c.Height() + (rt + rh) - (c.Top() + c.Height()) + d)); break;
    case 12: c.setWidth(add(c.Width() + (rl + rw) - (c.Left() + c.Width()) + d)); break;
    case 13: c.setLeft(trunc32(double(trunc32(double(rl) + double(rw) / 2.0)) - double(c.Width()) / 2.0 + d)); break;
    case 14: c.setTop(trunc32(double(trunc32(double(rt) + double(rh) / 2.0)) - double(c.Height()) / 2.0 + d)); break;
    case 15: c.setTop(trunc32(double(rt) - double(c.Height()) / 2.0 + d)); break;
    case 16: c.setTop(trunc32(double(rt + rh) - double(c.Height()) / 2.0 + d)); break;
    case 17: c.setLeft(trunc32(double(rl + rw) - double(c.Width()) / 2.0 + d)); break;
    case 18: c.setLeft(trunc32(double(rl) - double(c.Width()) / 2.0 + d)); break;
    default: break;
    }
}

}  // namespace

void Drops::addBounding(Control* reference, int typ, int distance)
{
    auto rule = std::make_shared<Bounds>();
    rule->Typ = typ;
    rule->Distance = distance;
    rule->Element = reference;
    Bounding.append(std::move(rule));
}

void Drops::arrange()
{
    Control& c = need(Element, "control to place");
    for (const auto& rule : Bounding) {
        if (!rule)
            throw NilObjectException("the layout has a missing rule");
        applyRule(c, *rule);
    }
}

void ElementDrops::addDrops(std::shared_ptr<Drops> drops)
{
    ListOf.append(std::move(drops));
}

void ElementDrops::arrange()
{
    yMax = 0;
    xMax = 0;
    for (const auto& drops : ListOf) {
        if (!drops)
            throw NilObjectException("the layout has a missing entry");
        drops->arrange();
        const Control& c = *drops->Element;
        yMax = qMax(yMax, c.Top() + c.Height());
        xMax = qMax(xMax, c.Left() + c.Width());
    }
    if (!ExpandWindow)
        return;
    if (!myWindow)
        throw NilObjectException("the layout has no window");
    myWindow->setWindowHeight(offsetY + yMax);
    myWindow->setWindowWidth(offsetX + xMax);
}

void Sizer::size(Control* control, int kind)
{
    if (kind < 1 || kind > 3)
        return;
    if (!control)
        throw NilObjectException("Sizer.size without a control");
    auto* c = dynamic_cast<RuntimeControl*>(control);
    const ControlClass wanted = kind == 1 ? ControlClass::StaticText : kind == 2 ? ControlClass::RadioButton : ControlClass::PushButton;
    if (!c || c->cls() != wanted)
        throw IllegalCastException("Sizer.size: the control is of another class");
    const int size = c->TextSize();
    const auto width = [&](double extra) { return trunc32(double(int(c->Text().toUcs4().size()) * size) * 0.52 + extra); };
    switch (kind) {
    case 1:
        if (c->MultiLine())
            return;
        c->setHeight(size - 2);
        c->setWidth(width(0));
        return;
    case 2:
        c->setHeight(size);
        c->setWidth(width(20));
        return;
    default: c->setWidth(width(35)); return;
    }
}

}  // namespace cvl
