// The in-application plug-in bus: plug-ins register for numbered events, a caller signals an
// event with a value, and the manager hands the value to every plug-in of that event.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace cvl {

// A value on the bus: a text or nothing.
using PluginValue = std::optional<QString>;

enum PluginEvent : int {
    PARSE_TEXT_RESOURCES = 1,
    GUI_SET_SPEED_OPTIONS = 2,
};

class PluginEvents;

class SchemaPlugin {
public:
    virtual ~SchemaPlugin() = default;
    virtual PluginValue GetSignal(int event, const PluginValue& value);
    virtual void Register(PluginEvents& manager);
};

class PluginEvents {
public:
    // Hands `value` to each plug-in of the event in turn (each sees the caller's value) and returns
    // the last one's answer; nothing for an event without plug-ins or an unknown event.
    PluginValue SignalEvent(int event, const PluginValue& value);
    // Appends the plug-in to the event's table (the same plug-in may be appended twice);
    // other event numbers are ignored.
    void RegisterOnEvent(int event, SchemaPlugin* plugin);

    QList<SchemaPlugin*> Table_PLUGINS_PARSE_TEXT_RESOURCES;
    QList<SchemaPlugin*> Table_PLUGINS_GUI_SET_SPEED_OPTIONS;
};

// The text filter of event 1: "<p>" becomes CR, "<Modem_Name>" the modem's name (any case).
class Plugin_PARSE_TEXT_RESOURCES : public SchemaPlugin {
public:
    PluginValue GetSignal(int event, const PluginValue& value) override;
    void Register(PluginEvents& manager) override;
};

// The speed-option filter of event 2: the value unchanged.
class PLUGINS_GUI_SET_SPEED_OPTIONS : public SchemaPlugin {
public:
    PluginValue GetSignal(int event, const PluginValue& value) override;
    void Register(PluginEvents& manager) override;
};

// The plug-in set: the manager and the two built-in plug-ins, registered.
class LoadXtensions {
public:
    LoadXtensions();

    PluginEvents PluginManager;
    std::unique_ptr<Plugin_PARSE_TEXT_RESOURCES> Plugin_PARSE_TEXT_RESOURCES_;
    std::unique_ptr<PLUGINS_GUI_SET_SPEED_OPTIONS> Plugin_GUI_SET_SPEED_OPTIONS;
};

}  // namespace cvl
