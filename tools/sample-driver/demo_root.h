// Writes a complete described system root for tests and the demo: spooler.json, the HKLM hive
// (and its 64-bit view) with the drivers' registrations, and the information libraries with
// their model files in the driver directory or the common program files folder.
// The command-line front end is sendora-demo-root (README.md beside this file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sampledriver {

inline constexpr char kCompanyName[] = "Velmora Industries, Ltd.";
inline constexpr char kSampleLibrary[] = "VLLMMI01.so";
// The test doubles built beside the sample library.
inline constexpr char kNoExportLibrary[] = "LMNOEXP1.so";     // lacks MyDeviceCapabilities
inline constexpr char kFailingLibrary[] = "LMFAIL01.so";      // answers -1 to everything
inline constexpr char kSpecialTapeLibrary[] = "LMTAPE01.so";  // flags always carry bit 18

struct DemoPaper {
    std::uint16_t number = 0;
    std::string name;
    std::int32_t width = 0;   // tenths of a millimetre
    std::int32_t length = 0;  // tenths of a millimetre
};

// The queue's default DEVMODE as spooler.json describes it.
struct DemoDevMode {
    std::uint32_t fields = 0;
    std::int16_t paperSize = 0;
    std::int16_t paperWidth = 0;
    std::int16_t paperLength = 0;
    std::int16_t orientation = 0;
    std::string formName;
    std::string privateHex;  // driver-private bytes as hex; empty: zeros
};

struct DemoQueue {
    std::string name;
    std::string port;
    std::string driver;
    std::string server;
    std::uint32_t attributes = 0;  // 0x20 hidden, 0x400 offline, 0x800 bidi
    bool connection = false;
    bool openable = true;
    DemoDevMode devmode;
};

// Where the information library file is put.
enum class LibraryPlace {
    DriverDirectory,  // <root>/drivers/3/
    CommonFiles,      // <root>/common/Velmora/Lumetta Editor/
    Nowhere,          // not copied: only the registration names it
};

struct HexBytes {
    std::string hex;
};
// A registry value: a number is a REG_DWORD, text a REG_SZ, HexBytes a REG_BINARY.
using RegValue = std::variant<std::uint32_t, std::string, HexBytes>;

// A driver's key under HKLM\SOFTWARE\<company>\Lumetta\Driver\3.0\<driver>.
struct DemoRegistration {
    std::string company = kCompanyName;
    std::optional<std::string> infoDll = std::string(kSampleLibrary);  // "Info Dll"; none: no value
    std::string libraryFile;  // which built library is copied under infoDll; empty: infoDll itself
    LibraryPlace place = LibraryPlace::DriverDirectory;
    bool view64 = false;  // written to the 64-bit view (machine64.reg) instead
    // The driver's entry in the library's model file; no product id: no entry (answers -1).
    std::optional<std::uint32_t> productId;
    std::uint32_t capFlags = 0;
    std::map<std::string, RegValue> values;  // e.g. MiniDriver, TransferChangeCmd, TransferUI
};

struct DemoDriver {
    std::string name;
    std::optional<std::string> monitor;  // language monitor; none: no monitor
    std::int32_t privateSize = 16;
    bool fieldsFails = false;
    std::vector<DemoPaper> papers;
    std::optional<DemoRegistration> registration;
};

// A registration of a driver beyond its own (e.g. under a second company), or of a driver the
// spooler does not list.
struct DemoExtraRegistration {
    std::string driver;
    DemoRegistration registration;
};

struct DemoSystem {
    std::vector<DemoQueue> queues;
    std::vector<DemoDriver> drivers;
    std::vector<DemoExtraRegistration> registrations;
    // Extra keys under HKLM\SOFTWARE, written before the companies' keys.
    std::vector<std::string> softwareKeys;
    // Folder of the built libraries; empty: the folder of the running program.
    std::filesystem::path libraryDir;
};

// Two label papers, the first 62 mm x 100 mm.
std::vector<DemoPaper> DefaultPapers();

// A driver with the default papers, registered with the sample library and this product id.
DemoDriver RegisteredDriver(std::string name, std::uint32_t productId, std::uint32_t capFlags = 0);
// A queue whose default DEVMODE carries the first default paper's size and no paper number.
DemoQueue Queue(std::string name, std::string driver, std::string port = "");

// Writes the system under root (created when missing; files there are replaced).
// False with a message in `error` when a library is missing or a file cannot be written.
bool WriteDemoRoot(const std::filesystem::path& root, const DemoSystem& system, std::string& error);

// Reads a description in the --config format (README.md) into `system`, adding to what it holds.
bool ParseDemoSystem(std::string_view json, DemoSystem& system, std::string& error);

}  // namespace sampledriver
