// The system root: the one folder from which all platform state is found.
//
// The root is the process's configured one (process_configuration.h: SENDORA_SYSTEM_ROOT,
// read once); the user's folders follow HOME and XDG_CONFIG_HOME of the moment. The paths
// are returned whether or not they exist.
//
// Without SENDORA_SYSTEM_ROOT the program is installed: configuration and registry under
// /etc/lumetta-sendora, but drivers' code (the driver directory, the common files) in the
// private library folder beside the program's (<bin>/../<libdir>/lumetta-sendora).
#pragma once

#include <filesystem>

namespace platform {

// Used when SENDORA_SYSTEM_ROOT is unset or empty.
inline constexpr const char* kDefaultSystemRoot = "/etc/lumetta-sendora";

// $SENDORA_SYSTEM_ROOT when set and not empty, else kDefaultSystemRoot.
std::filesystem::path SystemRoot();

// <root>/spooler.json: the described spooler.
std::filesystem::path SpoolerFilePath();

// <root>/registry/machine.reg: HKEY_LOCAL_MACHINE.
std::filesystem::path MachineHivePath();

// <root>/registry/machine64.reg: HKEY_LOCAL_MACHINE as seen through the 64-bit view.
std::filesystem::path Machine64HivePath();

// <root>/drivers, installed <libdir>/lumetta-sendora/drivers: what
// GetPrinterDriverDirectory gives.
std::filesystem::path DriverDirectory();

// <root>/drivers/3: the driver directory's "3" folder (information libraries).
std::filesystem::path DriverDirectory3();

// <root>/common, installed <libdir>/lumetta-sendora/common: the common program files folder.
std::filesystem::path CommonFilesFolder();

// $XDG_CONFIG_HOME/lumetta-sendora/user.reg, else $HOME/.config/lumetta-sendora/user.reg
// (HOME from the password database when unset). A relative XDG_CONFIG_HOME is ignored, as
// the XDG base directory rules require. HKEY_CURRENT_USER.
std::filesystem::path UserHivePath();

// $HOME, else the home folder the password database gives the effective user, else "/".
std::filesystem::path UserHomeFolder();

// <root>/registry/machine.d: drop-in fragments of HKEY_LOCAL_MACHINE (driver packages).
std::filesystem::path MachineFragmentFolder();

}  // namespace platform
