// The preferences window's panes; not part of the application yet.
#pragma once

namespace cvl {

class QXCVLPreferencesManager {
public:
    virtual ~QXCVLPreferencesManager() = default;
    static QXCVLPreferencesManager& getInstance();
    virtual bool valuesWereLoaded() { return m_loaded; }
    virtual void loadValues() { m_loaded = true; }
    virtual void showWindow() {}

private:
    bool m_loaded = false;
};

}  // namespace cvl
