// Key spellings of the network preferences file and of the live state store. They are the
// spellings that network-configuration files have always used, so a stored file reads the same.
#pragma once

namespace corvilo::sysconfig::keys {

// Top level of the preferences file.
inline constexpr char CurrentSet[] = "CurrentSet";
inline constexpr char NetworkServices[] = "NetworkServices";
inline constexpr char Sets[] = "Sets";

// Path components.
inline constexpr char Network[] = "Network";
inline constexpr char Global[] = "Global";
inline constexpr char Service[] = "Service";
inline constexpr char InterfaceComponent[] = "Interface";

// Entities of a service.
inline constexpr char Interface[] = "Interface";
inline constexpr char Modem[] = "Modem";
inline constexpr char PPP[] = "PPP";
inline constexpr char IPv4[] = "IPv4";
inline constexpr char DNS[] = "DNS";

// Reserved keys: a dictionary carrying Inactive is switched off; Link makes a dictionary a link
// to another path of the file.
inline constexpr char Inactive[] = "__INACTIVE__";
inline constexpr char Link[] = "__LINK__";

// Properties.
inline constexpr char UserDefinedName[] = "UserDefinedName";
inline constexpr char ServiceOrder[] = "ServiceOrder";
inline constexpr char DeviceName[] = "DeviceName";
inline constexpr char InterfaceType[] = "Type";
inline constexpr char InterfaceSubType[] = "SubType";
inline constexpr char InterfaceHardware[] = "Hardware";
inline constexpr char InterfaceName[] = "InterfaceName";
inline constexpr char ConnectionScript[] = "ConnectionScript";
inline constexpr char AuthName[] = "AuthName";
inline constexpr char AuthPassword[] = "AuthPassword";
inline constexpr char CommRemoteAddress[] = "CommRemoteAddress";
inline constexpr char IdleReminder[] = "IdleReminder";
inline constexpr char IdleReminderTimer[] = "IdleReminderTimer";
inline constexpr char Addresses[] = "Addresses";
inline constexpr char SubnetMasks[] = "SubnetMasks";
inline constexpr char DestAddresses[] = "DestAddresses";
inline constexpr char Router[] = "Router";
inline constexpr char ConfigMethod[] = "ConfigMethod";
inline constexpr char ServerAddresses[] = "ServerAddresses";
inline constexpr char Interfaces[] = "Interfaces";
inline constexpr char Active[] = "Active";
inline constexpr char PrimaryInterface[] = "PrimaryInterface";

// Interface type values.
inline constexpr char TypePPP[] = "PPP";
inline constexpr char TypeEthernet[] = "Ethernet";
inline constexpr char TypeFireWire[] = "FireWire";

// Live state keys.
inline constexpr char StateGlobalIPv4[] = "State:/Network/Global/IPv4";
inline constexpr char SetupGlobalIPv4[] = "Setup:/Network/Global/IPv4";
inline constexpr char StateInterfaces[] = "State:/Network/Interface";
inline constexpr char StateServices[] = "State:/Network/Service";
inline constexpr char StateInterfacePrefix[] = "State:/Network/Interface/";
inline constexpr char StateServicePrefix[] = "State:/Network/Service/";
inline constexpr char SetupServicePrefix[] = "Setup:/Network/Service/";

}  // namespace corvilo::sysconfig::keys
