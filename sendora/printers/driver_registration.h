// A printer driver's registration and its information library.
//
// A family driver is registered under
//   HKEY_LOCAL_MACHINE\SOFTWARE\<company>\Lumetta\Driver\3.0\<driver name>
// with the value "Info Dll", the file name of its information library. The library exports
// MyDeviceCapabilities, shaped like the spooler's device-capabilities call; index 269 gives
// the capability flags and 278 the product id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/library.h"

namespace sendora {

// MyDeviceCapabilities(driver name, port name, index, output or null, DEVMODE or null);
// -1 for failure.
using MyDeviceCapabilitiesFn = std::int32_t (*)(const char* driverName, const char* portName,
                                                std::uint16_t index, char* output,
                                                const void* devMode);
inline constexpr char kMyDeviceCapabilities[] = "MyDeviceCapabilities";
inline constexpr std::uint16_t kCapabilityFlagsIndex = 269;
inline constexpr std::uint16_t kProductIdIndex = 278;
// Capability flag: the driver supports special tape.
inline constexpr std::uint32_t kCapSpecialTape = 0x40000;

// FindDriverInfoDll results.
inline constexpr int kDriverNotRegistered = 0;
inline constexpr int kDriverRegistered = 1;
inline constexpr int kDriverSpecialTape = 2;  // registered, and the driver supports special tape

// Looks up the registration of `driverName` in the default (view64 false) or the 64-bit
// registry view. Tries the application's registry key as the company first when it differs
// from the built-in company name, then the built-in name. On 1 and 2 `infoDll` holds the
// library's file name. A hive that cannot be read counts as not registered and its fault is
// put in *error (when given); otherwise *error is left alone.
int FindDriverInfoDll(std::string_view driverName, bool view64, std::string& infoDll,
                      std::string* error = nullptr);

// FindDriverInfoDll in the default view, then, when that finds nothing and the program runs
// under WOW64, in the 64-bit view.
int FindDriverRegistration(std::string_view driverName, std::string& infoDll,
                           std::string* error = nullptr);

// Loads an information library by file name: from the driver directory's "3" folder, else
// from "Velmora/Lumetta Editor" in the common program files folder, else by the bare name
// (the program's folder, then the system's search order; never the current directory).
// Only a bare file name is accepted; anything else loads nothing.
platform::Library LoadDriverInfoDll(std::string_view fileName);

// An information library as its users hold it: shared while a DriverInfoScope lives.
using SharedInfoLibrary = std::shared_ptr<const platform::Library>;

// LoadDriverInfoDll, or inside a DriverInfoScope the library that scope loaded for this file
// name first (a name that loaded nothing is not tried again in that scope). Null when nothing
// loaded.
SharedInfoLibrary UseDriverInfoDll(std::string_view fileName);

// While one lives on the calling thread, each driver's registration (and its kind) is looked
// up once and each information library loaded once; the libraries stay loaded until the
// outermost scope ends. The printer list holds one for a refresh, where every queue of a driver
// would otherwise look its registration up three times and load its library four times. Scopes
// nest (an inner one shares the outer one's answers); outside any, every call looks up and
// loads afresh. Registry faults met by a lookup are reported again to each later asker.
class DriverInfoScope {
  public:
    DriverInfoScope();
    ~DriverInfoScope();
    DriverInfoScope(const DriverInfoScope&) = delete;
    DriverInfoScope& operator=(const DriverInfoScope&) = delete;

    struct Shared;

  private:
    std::unique_ptr<Shared> m_shared;  // only the outermost scope owns one
};

// Driver kinds.
inline constexpr std::uint8_t kDriverKindPlain = 0;
inline constexpr std::uint8_t kDriverKindLibraryMini = 2;     // info library named VLLMMI*
inline constexpr std::uint8_t kDriverKindMobile = 3;          // unregistered "Velmora QX-"
inline constexpr std::uint8_t kDriverKindRegisteredMini = 5;  // non-zero "MiniDriver" value

// The kind of the driver `driverName`.
std::uint8_t DriverKind(std::string_view driverName, std::string* error = nullptr);

}  // namespace sendora
