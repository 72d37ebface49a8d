/*
 * Holds one level of the shared preferences session for the object's lifetime; close() can release
 * it early, and repeated calls just return the current depth.
 */
#include "QXNetCore/QXPrefsSession.h"

#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/error.h"

QXPrefsSession::QXPrefsSession(QXSystemConfiguration* sc) : m_sc(sc ? sc : QXSystemConfiguration::getInstance())
{
    m_prefs = m_sc->open();
    m_open = true;
}

QXPrefsSession::~QXPrefsSession()
{
    try {
        close();
    } catch (const corvilo::QXException&) {
        // Already reported; a destructor does not throw.
    }
}

int QXPrefsSession::close()
{
    if (!m_open)
        return m_sc->getOpenDepth();
    m_open = false;
    return m_sc->close();
}
