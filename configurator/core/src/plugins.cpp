/*
 * Passes events to the plugins registered for them, through one table per event. LoadXtensions
 * creates the two built-in plugins and registers them, after which SignalEvent can reach them. The
 * tables hold plain pointers while LoadXtensions owns the objects, so it must live as long as
 * events are sent.
 */
#include "cvl/plugins.h"

#include "cvl/session.h"
#include "cvl/textutil.h"

namespace cvl {

PluginValue SchemaPlugin::GetSignal(int, const PluginValue&) { return std::nullopt; }

void SchemaPlugin::Register(PluginEvents&) {}

PluginValue PluginEvents::SignalEvent(int event, const PluginValue& value)
{
    const QList<SchemaPlugin*>* table = nullptr;
    if (event == PARSE_TEXT_RESOURCES)
        table = &Table_PLUGINS_PARSE_TEXT_RESOURCES;
    else if (event == GUI_SET_SPEED_OPTIONS)
        table = &Table_PLUGINS_GUI_SET_SPEED_OPTIONS;
    else
        return std::nullopt;
    PluginValue result;
    // Each plugin receives the original value, not its predecessor's result, and the last answer
    // is returned. With two plugins the first one's result is dropped; with none the result is
    // nullopt.
    for (SchemaPlugin* plugin : *table)
        result = plugin->GetSignal(event, value);
    return result;
}

// An unknown event is ignored. Registering a plugin twice makes it run twice.
void PluginEvents::RegisterOnEvent(int event, SchemaPlugin* plugin)
{
    if (event == PARSE_TEXT_RESOURCES)
        Table_PLUGINS_PARSE_TEXT_RESOURCES.append(plugin);
    else if (event == GUI_SET_SPEED_OPTIONS)
        Table_PLUGINS_GUI_SET_SPEED_OPTIONS.append(plugin);
}

PluginValue Plugin_PARSE_TEXT_RESOURCES::GetSignal(int event, const PluginValue& value)
{
    if (event != PARSE_TEXT_RESOURCES)
        return std::nullopt;
    // A missing value is treated as empty text, so the answer to this event is a string and not
    // nullopt.
    QString t = value.value_or(QString());
    t = text::replaceAll(t, QStringLiteral("<p>"), QStringLiteral("\r"));
    // The name goes in after the "<p>" replacement, so a "<p>" inside the name itself would stay
    // as it is.
    t = text::replaceAll(t, QStringLiteral("<Modem_Name>"), GlobalsAndUtils::Modem_Name);
    return t;
}

void Plugin_PARSE_TEXT_RESOURCES::Register(PluginEvents& manager)
{
    manager.RegisterOnEvent(PARSE_TEXT_RESOURCES, this);
}

PluginValue PLUGINS_GUI_SET_SPEED_OPTIONS::GetSignal(int event, const PluginValue& value)
{
    if (event != GUI_SET_SPEED_OPTIONS)
        return std::nullopt;
    return value.value_or(QString());
}

void PLUGINS_GUI_SET_SPEED_OPTIONS::Register(PluginEvents& manager)
{
    manager.RegisterOnEvent(GUI_SET_SPEED_OPTIONS, this);
}

LoadXtensions::LoadXtensions()
    : Plugin_PARSE_TEXT_RESOURCES_(std::make_unique<Plugin_PARSE_TEXT_RESOURCES>()),
      Plugin_GUI_SET_SPEED_OPTIONS(std::make_unique<PLUGINS_GUI_SET_SPEED_OPTIONS>())
{
    Plugin_PARSE_TEXT_RESOURCES_->Register(PluginManager);
    Plugin_GUI_SET_SPEED_OPTIONS->Register(PluginManager);
}

}  // namespace cvl
