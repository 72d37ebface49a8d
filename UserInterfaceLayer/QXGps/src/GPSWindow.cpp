/*
 * Builds the GPS top-level window and lets two optional callbacks veto or observe its closing. The
 * textured look is a process-wide flag that the constructor reads, so changing it affects only
 * windows created afterwards.
 */
#include "qxgps/GPSWindow.h"

#include <QCloseEvent>

namespace {
bool g_useTexturedWindow = false;
}

GPSWindow::GPSWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_textured(g_useTexturedWindow)
{
    if (m_textured) {
        // The textured look: a darker metal-like background behind the controls.
        QPalette p = palette();
        p.setColor(QPalette::Window, p.color(QPalette::Window).darker(115));
        setPalette(p);
        setAutoFillBackground(true);
    }
}

void GPSWindow::setUseTexturedWindow(bool textured)
{
    g_useTexturedWindow = textured;
}

bool GPSWindow::useTexturedWindow()
{
    return g_useTexturedWindow;
}

void GPSWindow::closeEvent(QCloseEvent* event)
{
    // An unset callback counts as consent.
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    if (m_willClose)
        m_willClose();
    event->accept();
}
