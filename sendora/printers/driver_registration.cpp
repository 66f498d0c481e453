/*
 * Finds a driver's registration in the registry, loads the information library it names and
 * derives the driver's kind from both. FindDriverRegistration asks FindDriverInfoDll for one
 * registry view and, if need be, the other; the lookup below it checks the company keys, reads the
 * file name and asks the library for its capability flags. DriverKind builds on that result. While
 * a DriverInfoScope lives, registrations, libraries and kinds are kept in a thread-local Shared,
 * which the public functions consult before doing the work; without one they go straight to the
 * lookups.
 */
#include "sendora/printers/driver_registration.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "platform/ascii.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/system_root.h"
#include "platform/wow64.h"
#include "sendora/printers/printer_names.h"

namespace sendora {

// One registration answer as FindDriverInfoDll gives it.
struct Registration {
    int result = kDriverNotRegistered;
    std::string infoDll;
    std::optional<std::string> fault;
};

// One DriverKind answer, with the registry fault its lookup met.
struct KindAnswer {
    std::uint8_t kind = kDriverKindPlain;
    std::optional<std::string> fault;
};

// The answers one outermost scope collects. Failures are kept as well as successes, so a driver
// that is not registered is not searched for again.
struct DriverInfoScope::Shared {
    // By company key, driver name and view: the company key is part of the lookup.
    std::map<std::tuple<std::string, std::string, bool>, Registration> registrations;
    // A null value records a file name that loaded nothing.
    std::map<std::string, SharedInfoLibrary, std::less<>> libraries;
    // By company key, then driver name.
    std::map<std::string, std::map<std::string, KindAnswer, std::less<>>, std::less<>> kinds;
};

namespace {

// The shared answers of the outermost DriverInfoScope of this thread, if one lives.
thread_local DriverInfoScope::Shared* t_shared = nullptr;

// The walks stop after this many subkeys, so a key at index 3000 or later is not found even though
// it exists.
constexpr std::uint32_t kMaxCompanyKeys = 3000;
constexpr std::uint32_t kMaxDriverKeys = 300;
constexpr std::size_t kCompanyNameBuffer = 144;  // characters, with the NUL
constexpr std::size_t kDriverNameBuffer = 144;
constexpr std::size_t kInfoDllBytes = 260;  // with the NUL
// The path limits of the classic loader: the driver directory must fit a 256-byte buffer
// minus the file name, the common folder 235 characters minus the file name.
constexpr std::size_t kDriverDirectoryBuffer = 256;
constexpr std::size_t kCommonFolderLimit = 235;
constexpr char kCommonLibraryFolder[] = "Velmora/Lumetta Editor";
constexpr char kDriverKeyPath[] = "Lumetta\\Driver\\3.0";
constexpr char kMobilePrefix[] = "Velmora QX-";
constexpr char kLibraryMiniPrefix[] = "VLLMMI";

// Passes on damaged or unreadable registry data only. Other results, such as a key that is not
// there, leave *error as it was, so callers can tell "absent" from "could not be read".
void NoteRegistryFault(platform::RegResult result, const std::string& text, std::string* error) {
    if (error != nullptr &&
        (result == platform::RegResult::Malformed || result == platform::RegResult::IoError)) {
        *error = text.empty() ? platform::RegResultText(result) : text;
    }
}

// Walks the subkeys of `key` from index 0, at most `limit`, for one named exactly `name`.
// An error, an over-long or an empty name ends the walk, as the classic enumeration does.
bool HasSubKeyExactly(const platform::RegKey& key, std::string_view name, std::uint32_t limit,
                      std::size_t nameBuffer) {
    for (std::uint32_t index = 0; index < limit; ++index) {
        std::string found;
        if (key.EnumSubKey(index, found, nameBuffer) != platform::RegResult::Ok || found.empty()) {
            return false;
        }
        // The comparison minds case: a key named "lumetta" does not match "Lumetta".
        if (found == name) {
            return true;
        }
    }
    return false;
}

// Steps 3.1-3.3 (and 4) for one company: its driver folder holds a key named exactly D.
bool CompanyRegistersDriver(const platform::RegKey& software, std::string_view company,
                            std::string_view driverName, std::string* error) {
    // The company's name must turn up in the walk before its path is opened, so a company that is
    // absent or spelled in another case ends here without a fault.
    if (!HasSubKeyExactly(software, company, kMaxCompanyKeys, kCompanyNameBuffer)) {
        return false;
    }
    platform::RegKey drivers;
    std::string text;
    const auto result =
        software.OpenSubKey(std::string(company) + "\\" + kDriverKeyPath, drivers, &text);
    if (result != platform::RegResult::Ok) {
        NoteRegistryFault(result, text, error);
        return false;
    }
    return HasSubKeyExactly(drivers, driverName, kMaxDriverKeys, kDriverNameBuffer);
}

bool IsBareFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The flags the library reports for the driver asked about (empty port, no DEVMODE).
std::uint32_t CapabilityFlagsOf(const platform::Library& library, std::string_view driverName) {
    // A library without this export still counts as loaded; its flags are 0, so its driver is
    // registered without special tape.
    const auto fn = library.Function<MyDeviceCapabilitiesFn>(kMyDeviceCapabilities);
    if (fn == nullptr) {
        return 0;
    }
    // The copy supplies the terminating NUL that a string_view does not promise.
    const std::string name(driverName);
    const std::int32_t flags = fn(name.c_str(), "", kCapabilityFlagsIndex, nullptr, nullptr);
    // As an unsigned value, -1 has every bit set, kCapSpecialTape among them, so a failed call
    // must become 0 or it would pass for special-tape support.
    return flags == -1 ? 0 : static_cast<std::uint32_t>(flags);
}

// FindDriverInfoDll without sharing.
int LookUpDriverInfoDll(std::string_view driverName, bool view64, const std::string& appKey,
                        std::string& infoDll, std::string* error) {
    if (HasExcludedPrefix(driverName)) {
        return kDriverNotRegistered;
    }
    const auto view = view64 ? platform::RegView::View64 : platform::RegView::Default;
    platform::RegKey software;
    std::string text;
    auto result =
        platform::RegKey::Open(platform::RegRoot::LocalMachine, "SOFTWARE", view, software, &text);
    if (result != platform::RegResult::Ok) {
        NoteRegistryFault(result, text, error);
        return kDriverNotRegistered;
    }
    std::string company;
    // The application's own company wins over the built-in one. When both names are equal the
    // first try is skipped, which saves walking the same keys twice. A fault noted during the
    // first try stays in *error even if the second succeeds.
    if (appKey != kBuiltInCompanyName &&
        CompanyRegistersDriver(software, appKey, driverName, error)) {
        company = appKey;
    } else if (CompanyRegistersDriver(software, kBuiltInCompanyName, driverName, error)) {
        company = kBuiltInCompanyName;
    } else {
        return kDriverNotRegistered;
    }

    platform::RegKey driverKey;
    result = software.OpenSubKey(company + "\\" + kDriverKeyPath + "\\" + std::string(driverName),
                                 driverKey, &text);
    if (result != platform::RegResult::Ok) {
        NoteRegistryFault(result, text, error);
        return kDriverNotRegistered;
    }
    std::string dll;
    // A missing value or a name longer than 259 characters makes the driver count as not
    // registered, and the caller's infoDll is still untouched at this point.
    if (driverKey.QueryString("Info Dll", dll) != platform::RegResult::Ok ||
        dll.size() + 1 > kInfoDllBytes) {
        return kDriverNotRegistered;
    }
    // Set before the library is loaded: a driver whose library cannot be loaded is still
    // registered, and its caller gets the file name.
    infoDll = dll;

    // This reference keeps the library loaded during the call into it; outside a scope nothing
    // else holds it.
    const SharedInfoLibrary library = UseDriverInfoDll(infoDll);
    if (!library) {
        return kDriverRegistered;
    }
    // Flags of 0x40001 contain 0x40000 and give kDriverSpecialTape; flags of 0x1 give
    // kDriverRegistered.
    return (CapabilityFlagsOf(*library, driverName) & kCapSpecialTape) != 0 ? kDriverSpecialTape
                                                                            : kDriverRegistered;
}

}  // namespace

// An inner scope finds t_shared set and leaves its own m_shared null, which is how the destructor
// tells the two apart.
DriverInfoScope::DriverInfoScope() {
    if (t_shared == nullptr) {
        m_shared = std::make_unique<Shared>();
        t_shared = m_shared.get();
    }
}

// The owner clears the pointer before its member m_shared is destroyed, so t_shared never points
// at freed answers. A scope must therefore end on the thread that began it, and inner scopes
// before the outer one.
DriverInfoScope::~DriverInfoScope() {
    if (m_shared) {
        t_shared = nullptr;
    }
}

SharedInfoLibrary UseDriverInfoDll(std::string_view fileName) {
    if (t_shared == nullptr) {
        platform::Library library = LoadDriverInfoDll(fileName);
        return library ? std::make_shared<const platform::Library>(std::move(library)) : nullptr;
    }
    const auto known = t_shared->libraries.find(fileName);
    if (known != t_shared->libraries.end()) {
        return known->second;
    }
    platform::Library library = LoadDriverInfoDll(fileName);
    SharedInfoLibrary shared =
        library ? std::make_shared<const platform::Library>(std::move(library)) : nullptr;
    // The name is stored as spelled, so two spellings that differ in case are loaded and kept
    // separately. The caller's reference and this one share a single library.
    t_shared->libraries.emplace(std::string(fileName), shared);
    return shared;
}

int FindDriverInfoDll(std::string_view driverName, bool view64, std::string& infoDll,
                      std::string* error) {
    // Read on every call, so if the application's key changes within a scope, answers found under
    // the former key are not reused.
    const std::string appKey = ApplicationRegistryKey();
    if (t_shared == nullptr) {
        return LookUpDriverInfoDll(driverName, view64, appKey, infoDll, error);
    }
    auto key = std::make_tuple(appKey, std::string(driverName), view64);
    auto known = t_shared->registrations.find(key);
    if (known == t_shared->registrations.end()) {
        Registration found;
        // Faults are collected here rather than in *error, so they are kept even when the first
        // asker passed no error string and a later one does.
        std::string fault;
        found.result = LookUpDriverInfoDll(driverName, view64, appKey, found.infoDll, &fault);
        if (!fault.empty()) {
            found.fault = std::move(fault);
        }
        known = t_shared->registrations.emplace(std::move(key), std::move(found)).first;
    }
    const Registration& registration = known->second;
    // For a driver that is not registered, the caller's infoDll keeps its former value, just as
    // without a scope.
    if (registration.result != kDriverNotRegistered) {
        infoDll = registration.infoDll;
    }
    if (registration.fault && error != nullptr) {
        *error = *registration.fault;
    }
    return registration.result;
}

int FindDriverRegistration(std::string_view driverName, std::string& infoDll, std::string* error) {
    const int found = FindDriverInfoDll(driverName, false, infoDll, error);
    if (found != kDriverNotRegistered || !platform::IsWow64()) {
        return found;
    }
    // A fault from the default view remains in *error even when this second lookup finds the
    // driver.
    return FindDriverInfoDll(driverName, true, infoDll, error);
}

// Tries three places in turn; a folder whose path would be too long is passed over, not treated as
// a failure.
platform::Library LoadDriverInfoDll(std::string_view fileName) {
    // Refusing names of 256 bytes or more also keeps the unsigned subtraction from
    // kDriverDirectoryBuffer below from wrapping.
    if (!IsBareFileName(fileName) || fileName.size() >= kDriverDirectoryBuffer) {
        return {};
    }
    std::string directory;
    // A 12-byte file name leaves 256 - 12 = 244 bytes for the directory with its NUL, so a
    // directory of 243 bytes is used and one of 244 is not.
    if (platform::DefaultSpooler().GetPrinterDriverDirectory(directory) ==
            platform::SpoolerResult::Ok &&
        directory.size() + 1 <= kDriverDirectoryBuffer - fileName.size()) {
        platform::Library library =
            platform::Library::OpenPath(std::filesystem::path(directory) / "3" / fileName);
        if (library) {
            return library;
        }
    }
    // The name's length is tested first so that the subtraction cannot wrap. A 12-byte name allows
    // a common folder of up to 222 bytes, since 235 - 12 = 223 is excluded.
    const std::string common = platform::CommonFilesFolder().string();
    if (!common.empty() && fileName.size() < kCommonFolderLimit &&
        common.size() < kCommonFolderLimit - fileName.size()) {
        platform::Library library = platform::Library::OpenPath(std::filesystem::path(common) /
                                                                kCommonLibraryFolder / fileName);
        if (library) {
            return library;
        }
    }
    const std::array<std::filesystem::path, 1> programFolder = {platform::ProgramFolder()};
    return platform::LoadLibrary(fileName, programFolder);
}

namespace {

// DriverKind without sharing.
std::uint8_t LookUpDriverKind(std::string_view driverName, std::string* error) {
    // Only read: creating an empty key in the machine hive would change no answer here.
    platform::RegKey key;
    std::string text;
    // Looks under the built-in company in the default view alone, unlike the registration lookup
    // below, which also tries the application's key and, under WOW64, the 64-bit view.
    const std::string path = std::string("SOFTWARE\\") + std::string(kBuiltInCompanyName) + "\\" +
                             kDriverKeyPath + "\\" + std::string(driverName);
    const auto result = platform::RegKey::Open(platform::RegRoot::LocalMachine, path,
                                               platform::RegView::Default, key, &text);
    if (result == platform::RegResult::Ok) {
        std::uint32_t miniDriver = 0;
        // A non-zero value settles the kind at once, whatever the library is called. A missing
        // value or 0 goes on to the registration.
        if (key.QueryDword("MiniDriver", miniDriver) == platform::RegResult::Ok &&
            miniDriver != 0) {
            return kDriverKindRegisteredMini;
        }
    } else {
        NoteRegistryFault(result, text, error);
    }
    key.Close();

    std::string infoDll;
    // The name prefix counts only for unregistered drivers: "velmora qx-100" is mobile without a
    // registration, but once registered its kind depends on its library's name.
    if (FindDriverRegistration(driverName, infoDll, error) == kDriverNotRegistered) {
        return platform::StartsWithIgnoreAsciiCase(driverName, kMobilePrefix) ? kDriverKindMobile
                                                                              : kDriverKindPlain;
    }
    // Case is ignored, so "vllmmi01.dll" gives kDriverKindLibraryMini.
    return platform::StartsWithIgnoreAsciiCase(infoDll, kLibraryMiniPrefix) ? kDriverKindLibraryMini
                                                                            : kDriverKindPlain;
}

}  // namespace

std::uint8_t DriverKind(std::string_view driverName, std::string* error) {
    if (t_shared == nullptr) {
        return LookUpDriverKind(driverName, error);
    }
    // The answer rests on the driver's registration, which the scope looks up once anyway.
    auto& byDriver = t_shared->kinds[ApplicationRegistryKey()];
    auto known = byDriver.find(driverName);
    if (known == byDriver.end()) {
        KindAnswer found;
        std::string fault;
        // The lookup adds to the shared registrations and libraries but not to `kinds`, so
        // `byDriver` is still valid for the emplace after it.
        found.kind = LookUpDriverKind(driverName, &fault);
        if (!fault.empty()) {
            found.fault = std::move(fault);
        }
        known = byDriver.emplace(std::string(driverName), std::move(found)).first;
    }
    // Each asker gets the fault again, not just the one whose call ran the lookup.
    if (known->second.fault && error != nullptr) {
        *error = *known->second.fault;
    }
    return known->second.kind;
}

}  // namespace sendora
