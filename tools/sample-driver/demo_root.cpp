/*
 * Writes a folder that stands in for a printing system, with a spooler description, registry hives
 * and placed driver libraries, and reads the JSON description such a system can be built from.
 * ParseDemoSystem adds the JSON entries to a DemoSystem, and WriteDemoRoot checks that whole
 * system before it touches the disk. The later writers lean on that check: they join names into
 * paths and registry keys and decode hex without testing them again. Failures travel as a false
 * result with a message in the caller's error string, and the first one ends the work, leaving in
 * place what was already written.
 */
#include "tools/sample-driver/demo_root.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/file_io.h"
#include "platform/hive_file.h"

namespace sampledriver {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

constexpr char kDriverKeyTail[] = "Lumetta\\Driver\\3.0";
constexpr char kCommonLibraryFolder[] = "Velmora/Lumetta Editor";
// Far above any information library; a file past it is no library to copy.
constexpr std::size_t kMaxLibraryBytes = 64u << 20;

// Empty text passes, which lets a queue leave its private bytes out. An odd length fails because
// HexToBytes takes two digits per byte.
bool IsHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (const char c : text) {
        // The cast matters: a char may be signed, and isxdigit is undefined for negative values
        // other than EOF.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A file name that stays inside the folder it is written to.
bool IsPlainFileName(std::string_view name) {
    // Names that pass are joined to a folder with the path operator, where "..", a slash or an
    // absolute path would lead somewhere else.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A registry key component: no separator, nothing the hive file could misread.
bool IsKeyComponent(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        // WriteHive joins components with backslashes, so a name such as A\B would silently become
        // two nested keys.
        if (c == '\\' || c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

// The bytes of hex text that IsHex accepted.
std::vector<std::uint8_t> HexToBytes(std::string_view hex) {
    const auto nibble = [](char c) {
        // Setting bit 0x20 folds upper case letters to lower case, so F and f both give 15. The
        // text "4F" becomes 4 * 16 + 15 = 79. Other characters would give nonsense, hence the need
        // for IsHex beforehand.
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return bytes;
}

// A file the demo system's programs read, readable by the user they run as.
bool WriteFile(const fs::path& path, const std::string& text, std::string& error) {
    return platform::WriteFileAtomically(path, text, 0644, &error);
}

bool MakeFolder(const fs::path& path, std::string& error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so its result says
    // nothing about success; the error code and a look at the path decide instead.
    if (ec || !fs::is_directory(path)) {
        error = "cannot create folder " + path.string();
        return false;
    }
    return true;
}

// The folder of the running executable, taken from the Linux /proc link. If the link cannot be
// read the result is an empty path, and library names joined to it are then relative to the
// current directory.
fs::path ProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

// Both members refer into the DemoSystem, so a list of these must not outlive that system, nor may
// its drivers or registrations be changed while the list is in use.
struct NamedRegistration {
    const std::string& driver;
    const DemoRegistration& registration;
};

// Every registration: the drivers' own, then the extra ones, in order.
std::vector<NamedRegistration> AllRegistrations(const DemoSystem& system) {
    std::vector<NamedRegistration> all;
    // Drivers without a registration are left out here but still appear in the spooler
    // description, so a driver can be installed without being registered.
    for (const auto& d : system.drivers) {
        if (d.registration) {
            all.push_back({d.name, *d.registration});
        }
    }
    for (const auto& extra : system.registrations) {
        all.push_back({extra.driver, extra.registration});
    }
    return all;
}

// The queue's private DEVMODE bytes as written: given ones, else zeros of the driver's size.
std::string PrivateHexOf(const DemoSystem& system, const DemoQueue& q) {
    if (!q.devmode.privateHex.empty()) {
        return q.devmode.privateHex;
    }
    for (const auto& d : system.drivers) {
        if (d.name == q.driver && d.privateSize > 0) {
            // Two hex digits stand for one byte: a privateSize of 3 gives "000000". A queue whose
            // driver is not listed, or has no private size, gets empty text.
            return std::string(2 * static_cast<std::size_t>(d.privateSize), '0');
        }
    }
    return "";
}

// Builds the text of spooler.json. The ordered JSON type keeps keys in the order they are
// inserted, so the same system gives the same layout each time. Drivers and queues are linked by
// name only, and a queue may name a driver that is not in the list.
ordered_json SpoolerJson(const DemoSystem& system) {
    ordered_json queues = ordered_json::array();
    for (const auto& q : system.queues) {
        // The JSON library turns a braced list into an object when each element is a pair starting
        // with a string, and into an array otherwise. Keep each entry a key and value pair, or the
        // shape of the output changes.
        queues.push_back({
            {"name", q.name},
            {"port", q.port},
            {"driver", q.driver},
            {"server", q.server},
            {"attributes", q.attributes},
            {"connection", q.connection},
            {"openable", q.openable},
            {"devmode",
             {{"fields", q.devmode.fields},
              {"paperSize", q.devmode.paperSize},
              {"paperWidth", q.devmode.paperWidth},
              {"paperLength", q.devmode.paperLength},
              {"orientation", q.devmode.orientation},
              {"formName", q.devmode.formName},
              {"private", PrivateHexOf(system, q)}}},
        });
    }
    ordered_json drivers = ordered_json::array();
    for (const auto& d : system.drivers) {
        ordered_json papers = ordered_json::array();
        for (const auto& p : d.papers) {
            papers.push_back(
                {{"number", p.number}, {"name", p.name}, {"width", p.width}, {"length", p.length}});
        }
        // A driver without a monitor gets an explicit null rather than no key. Both branches of
        // the choice are wrapped as JSON because a conditional needs one common type.
        drivers.push_back({
            {"name", d.name},
            {"monitor", d.monitor ? ordered_json(*d.monitor) : ordered_json(nullptr)},
            {"privateSize", d.privateSize},
            {"fieldsFails", d.fieldsFails},
            {"papers", papers},
        });
    }
    return {{"queues", queues}, {"drivers", drivers}};
}

// The type held by the variant picks the registry type: a 32-bit number becomes a DWORD, text a
// string, and hex bytes binary data. The final std::get assumes that HexBytes is all that is left,
// so a new alternative in RegValue needs its own branch before it.
bool SetRegValue(platform::HiveFile& hive, const std::string& key, const std::string& name,
                 const RegValue& value) {
    if (const auto* number = std::get_if<std::uint32_t>(&value)) {
        return hive.SetDword(key, name, *number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return hive.SetString(key, name, *text);
    }
    return hive.SetBinary(key, name, HexToBytes(std::get<HexBytes>(value).hex));
}

// Writes the hive of one registry view; only registrations of that view are in it.
bool WriteHive(const fs::path& path, const DemoSystem& system, bool view64, std::string& error) {
    platform::HiveFile hive(platform::RegRoot::LocalMachine);
    // The SOFTWARE key and the extra keys under it go into the hive whichever view is written; the
    // view filter below applies to registrations only.
    bool ok = hive.AddKey("SOFTWARE");
    for (const auto& key : system.softwareKeys) {
        ok = ok && hive.AddKey("SOFTWARE\\" + key);
    }
    for (const auto& [driver, r] : AllRegistrations(system)) {
        if (!ok) break;
        // WriteDemoRoot calls this function once per view, so a registration skipped in one call
        // is written in the other.
        if (r.view64 != view64) {
            continue;
        }
        const std::string key = "SOFTWARE\\" + r.company + "\\" + kDriverKeyTail + "\\" + driver;
        // A registration without a library still gets its key, just without the "Info Dll" value.
        // If either step fails, ok turns false, the loop below writes nothing, and the general
        // message after the loop is reported.
        ok = hive.AddKey(key) && (!r.infoDll || hive.SetString(key, "Info Dll", *r.infoDll));
        for (const auto& [name, value] : r.values) {
            if (ok && !SetRegValue(hive, key, name, value)) {
                error = "driver " + driver + ": value " + name + " cannot be written to a hive";
                return false;
            }
        }
    }
    if (!ok) {
        error = "a registration cannot be written to a hive";
        return false;
    }
    return hive.Store(path, &error);
}

// Checks everything that later ends up in a path, a key or decoded bytes. It runs before the first
// folder is made, so a description refused here leaves an existing demo root as it was.
bool Validate(const DemoSystem& system, std::string& error) {
    for (const auto& q : system.queues) {
        if (q.name.empty()) {
            error = "a queue has no name";
            return false;
        }
        if (!IsHex(q.devmode.privateHex)) {
            error = "queue " + q.name + ": private DEVMODE bytes are not hex";
            return false;
        }
    }
    for (const auto& key : system.softwareKeys) {
        if (!IsKeyComponent(key)) {
            error = "bad SOFTWARE key name: " + key;
            return false;
        }
    }
    for (const auto& [driver, r] : AllRegistrations(system)) {
        const std::string where = "driver " + driver;
        if (!IsKeyComponent(driver) || !IsKeyComponent(r.company)) {
            error = where + ": name or company cannot be a registry key";
            return false;
        }
        // The name matters as a file name only when a library is placed. With Nowhere it goes into
        // the hive as plain text, so a full path or other odd value may be registered on purpose.
        if (r.infoDll && r.place != LibraryPlace::Nowhere && !IsPlainFileName(*r.infoDll)) {
            error = where + ": Info Dll is not a plain file name";
            return false;
        }
        if (!r.libraryFile.empty() && !IsPlainFileName(r.libraryFile)) {
            error = where + ": library is not a plain file name";
            return false;
        }
        for (const auto& [name, value] : r.values) {
            const auto* bytes = std::get_if<HexBytes>(&value);
            if (bytes && !IsHex(bytes->hex)) {
                error = where + ": value " + name + " is not hex";
                return false;
            }
            if (name.find_first_of("\r\n") != std::string::npos) {
                error = where + ": bad value name";
                return false;
            }
        }
    }
    return true;
}

// One file to place, together with what its companion JSON says about each driver that uses it.
struct LibraryCopy {
    fs::path source;
    ordered_json models = ordered_json::object();
};

// Works in two passes. The first gathers the copies by destination, so drivers that share a
// library lead to one copy and one model file listing them all; the second does the copying. A
// conflict between registrations is thus found before any library is written.
bool PlaceLibraries(const fs::path& root, const DemoSystem& system, std::string& error) {
    const fs::path libraryDir = system.libraryDir.empty() ? ProgramFolder() : system.libraryDir;
    std::map<fs::path, LibraryCopy> copies;  // destination -> what goes there
    for (const auto& [driver, r] : AllRegistrations(system)) {
        if (!r.infoDll || r.place == LibraryPlace::Nowhere) {
            continue;
        }
        const fs::path folder = r.place == LibraryPlace::DriverDirectory
                                    ? root / "drivers" / "3"
                                    : root / "common" / kCommonLibraryFolder;
        // libraryFile lets a library be stored under one name and placed under another: with
        // infoDll "a.dll" and libraryFile "b.so", b.so is read and a.dll is written. Without it
        // both names are the same.
        const fs::path source = libraryDir / (r.libraryFile.empty() ? *r.infoDll : r.libraryFile);
        // try_emplace keeps an entry that is already there, so a second driver with the same
        // destination adds its model to the first one's entry. The same destination with a
        // different source is an error, since one library would overwrite the other.
        auto [it, added] = copies.try_emplace(folder / *r.infoDll, LibraryCopy{source});
        if (!added && it->second.source != source) {
            error = "two different libraries are both placed as " + it->first.string();
            return false;
        }
        if (r.productId) {
            // Models are keyed by driver name, so a later registration of the same driver for the
            // same destination replaces the earlier model.
            it->second.models[driver] = {{"productId", *r.productId}, {"capFlags", r.capFlags}};
        }
    }
    for (const auto& [destination, copy] : copies) {
        if (!MakeFolder(destination.parent_path(), error)) {
            return false;
        }
        std::error_code ec;
        // The overload with an error code returns false for a missing or unreachable file instead
        // of throwing, so the code itself need not be looked at.
        if (!fs::is_regular_file(copy.source, ec)) {
            error = "library not found: " + copy.source.string();
            return false;
        }
        // A new file replaces the old one by rename: a process may still have the old one
        // mapped, and rewriting a mapped library in place corrupts that process.
        std::string library;
        if (platform::ReadWholeFile(copy.source, kMaxLibraryBytes, library, &error) !=
                platform::ReadFileResult::Ok ||
            !platform::WriteFileAtomically(destination, library, 0755, &error)) {
            // The right side is built before the assignment, so the message the platform call left
            // in error is kept at the end of the new one.
            error = "cannot copy " + copy.source.string() + " to " + destination.string() + ": " +
                    error;
            return false;
        }
        // The model file sits beside the placed library and takes its name from the destination,
        // not the source: a.dll gets a.json. It is written even when no registration gave a
        // product id, with an empty models object.
        fs::path modelFile = destination;
        modelFile.replace_extension(".json");
        const ordered_json doc = {{"models", copy.models}};
        if (!WriteFile(modelFile, doc.dump(2) + "\n", error)) {
            return false;
        }
    }
    return true;
}

// --- the --config reader -------------------------------------------------------------------

template <typename T>
bool Take(const nlohmann::json& obj, const char* key, T& out, std::string& error,
          const std::string& where) {
    // A missing field is no error: out keeps the value it had, so the defaults of the Demo structs
    // apply. Callers that need a field to be present must check for it themselves.
    const auto it = obj.find(key);
    if (it == obj.end()) {
        return true;
    }
    try {
        out = it->get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        error = where + ": field \"" + key + "\" has the wrong type";
        return false;
    }
}

// Numbers may be JSON numbers or texts in decimal or 0x hex, so ids read as they are written.
bool TakeNumber(const nlohmann::json& obj, const char* key, std::uint32_t& out, std::string& error,
                const std::string& where) {
    const auto it = obj.find(key);
    if (it == obj.end()) {
        return true;
    }
    // The JSON parser stores integers without a minus sign as unsigned, so -1 and 1.5 are refused
    // here. The limit is inclusive: 4294967295 is taken, 4294967296 is not.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFu) {
        out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
        return true;
    }
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        try {
            std::size_t used = 0;
            // Base 0 lets the prefix choose the base, so "0x1A" gives 26. Comparing used with the
            // length refuses trailing text: "12ab" stops after 2 of 4 characters. The minus sign
            // needs its own test because stoull accepts it and wraps the value round. Empty text
            // makes stoull throw, so text[0] is not reached for it.
            const unsigned long long v = std::stoull(text, &used, 0);
            if (used == text.size() && v <= 0xFFFFFFFFull && text[0] != '-') {
                out = static_cast<std::uint32_t>(v);
                return true;
            }
        } catch (const std::exception&) {
        }
    }
    error = where + ": field \"" + key + "\" is not a 32-bit unsigned number";
    return false;
}

bool ReadDevMode(const nlohmann::json& j, DemoDevMode& dm, std::string& error,
                 const std::string& where) {
    return TakeNumber(j, "fields", dm.fields, error, where) &&
           Take(j, "paperSize", dm.paperSize, error, where) &&
           Take(j, "paperWidth", dm.paperWidth, error, where) &&
           Take(j, "paperLength", dm.paperLength, error, where) &&
           Take(j, "orientation", dm.orientation, error, where) &&
           Take(j, "formName", dm.formName, error, where) &&
           Take(j, "private", dm.privateHex, error, where);
}

bool ReadQueue(const nlohmann::json& j, DemoQueue& q, std::string& error) {
    if (!j.is_object()) {
        error = "a queue is not an object";
        return false;
    }
    const std::string where = "queue";
    if (!Take(j, "name", q.name, error, where) || !Take(j, "port", q.port, error, where) ||
        !Take(j, "driver", q.driver, error, where) || !Take(j, "server", q.server, error, where) ||
        !TakeNumber(j, "attributes", q.attributes, error, where) ||
        !Take(j, "connection", q.connection, error, where) ||
        !Take(j, "openable", q.openable, error, where)) {
        return false;
    }
    const auto dm = j.find("devmode");
    // Without a devmode object the DemoDevMode defaults stand. An explicit null is not treated as
    // missing but refused.
    if (dm != j.end()) {
        if (!dm->is_object()) {
            error = "queue " + q.name + ": devmode is not an object";
            return false;
        }
        return ReadDevMode(*dm, q.devmode, error, "queue " + q.name);
    }
    return true;
}

// Reads both the register object of a driver and an entry of the top-level registrations list;
// where names the owner in messages. Keys it does not know, such as the driver name in the second
// form, are ignored.
bool ReadRegistration(const nlohmann::json& j, DemoRegistration& r, std::string& error,
                      const std::string& where) {
    if (!j.is_object()) {
        error = where + ": register is not an object";
        return false;
    }
    std::string place = "drivers";
    if (!Take(j, "company", r.company, error, where) ||
        !Take(j, "library", r.libraryFile, error, where) ||
        !Take(j, "place", place, error, where) || !Take(j, "view64", r.view64, error, where) ||
        !TakeNumber(j, "capFlags", r.capFlags, error, where)) {
        return false;
    }
    const auto dll = j.find("infoDll");
    // Three cases are kept apart: a missing key leaves the default of DemoRegistration, null
    // removes the library name so that the hive has no "Info Dll" value, and text replaces it.
    if (dll != j.end()) {
        if (dll->is_null()) {
            r.infoDll.reset();
        } else if (dll->is_string()) {
            r.infoDll = dll->get<std::string>();
        } else {
            error = where + ": infoDll is neither text nor null";
            return false;
        }
    }
    // productId is optional in the struct, so it is set only when the key is present. A null here
    // is an error, unlike for infoDll.
    if (j.contains("productId")) {
        std::uint32_t id = 0;
        if (!TakeNumber(j, "productId", id, error, where)) {
            return false;
        }
        r.productId = id;
    }
    if (place == "drivers") {
        r.place = LibraryPlace::DriverDirectory;
    } else if (place == "common") {
        r.place = LibraryPlace::CommonFiles;
    } else if (place == "none") {
        r.place = LibraryPlace::Nowhere;
    } else {
        error = where + ": place must be drivers, common or none";
        return false;
    }
    const auto values = j.find("values");
    if (values != j.end()) {
        if (!values->is_object()) {
            error = where + ": values is not an object";
            return false;
        }
        for (const auto& [name, value] : values->items()) {
            // The JSON type decides the registry type, so text that looks like a number stays
            // text: "16" becomes a string value, while 16 becomes a DWORD.
            if (value.is_string()) {
                r.values[name] = value.get<std::string>();
            } else if (value.is_object() && value.contains("hex") && value["hex"].is_string()) {
                r.values[name] = HexBytes{value["hex"].get<std::string>()};
            } else {
                std::uint32_t number = 0;
                // TakeNumber looks its field up by name, so it gets the whole values object rather
                // than the value. It also refuses what is left over, such as a boolean or an
                // object without hex text, with a message naming the field.
                if (!TakeNumber(*values, name.c_str(), number, error, where)) {
                    return false;
                }
                r.values[name] = number;
            }
        }
    }
    return true;
}

bool ReadDriver(const nlohmann::json& j, DemoDriver& d, std::string& error) {
    if (!j.is_object()) {
        error = "a driver is not an object";
        return false;
    }
    const std::string where = "driver";
    if (!Take(j, "name", d.name, error, where) ||
        !Take(j, "privateSize", d.privateSize, error, where) ||
        !Take(j, "fieldsFails", d.fieldsFails, error, where)) {
        return false;
    }
    const auto monitor = j.find("monitor");
    if (monitor != j.end() && !monitor->is_null()) {
        if (!monitor->is_string()) {
            error = "driver " + d.name + ": monitor is neither text nor null";
            return false;
        }
        d.monitor = monitor->get<std::string>();
    }
    const auto papers = j.find("papers");
    if (papers != j.end()) {
        if (!papers->is_array()) {
            error = "driver " + d.name + ": papers is not a list";
            return false;
        }
        for (const auto& p : *papers) {
            DemoPaper paper;
            const std::string pw = "driver " + d.name + " paper";
            if (!p.is_object() || !Take(p, "number", paper.number, error, pw) ||
                !Take(p, "name", paper.name, error, pw) ||
                !Take(p, "width", paper.width, error, pw) ||
                !Take(p, "length", paper.length, error, pw)) {
                // Take fills error when a field has the wrong type; an entry that is no object
                // fails before any Take runs and leaves it empty. Telling the two apart relies on
                // ParseDemoSystem clearing error at the start.
                if (error.empty()) {
                    error = pw + " is not an object";
                }
                return false;
            }
            d.papers.push_back(paper);
        }
    }
    const auto reg = j.find("register");
    if (reg != j.end() && !reg->is_null()) {
        DemoRegistration r;
        if (!ReadRegistration(*reg, r, error, "driver " + d.name)) {
            return false;
        }
        d.registration = r;
    }
    return true;
}

}  // namespace

std::vector<DemoPaper> DefaultPapers() {
    // Width and length are in tenths of a millimetre: 62mm x 100mm is 620 by 1000.
    return {{256, "62mm x 100mm", 620, 1000}, {257, "29mm x 90mm", 290, 900}};
}

// Only the product id and capability flags are set in the registration; the company, library and
// place keep the defaults of DemoRegistration.
DemoDriver RegisteredDriver(std::string name, std::uint32_t productId, std::uint32_t capFlags) {
    DemoDriver d;
    d.name = std::move(name);
    d.papers = DefaultPapers();
    DemoRegistration r;
    r.productId = productId;
    r.capFlags = capFlags;
    d.registration = r;
    return d;
}

DemoQueue Queue(std::string name, std::string driver, std::string port) {
    DemoQueue q;
    q.name = std::move(name);
    q.driver = std::move(driver);
    q.port = std::move(port);
    // The queue starts out with the size of the first default paper, 620 by 1000, whatever papers
    // its driver offers. The other DEVMODE fields keep their defaults.
    const DemoPaper first = DefaultPapers().front();
    q.devmode.paperWidth = static_cast<std::int16_t>(first.width);
    q.devmode.paperLength = static_cast<std::int16_t>(first.length);
    return q;
}

bool WriteDemoRoot(const fs::path& root, const DemoSystem& system, std::string& error) {
    error.clear();
    if (!Validate(system, error)) {
        return false;
    }
    if (!MakeFolder(root / "registry", error) || !MakeFolder(root / "drivers" / "3", error) ||
        !MakeFolder(root / "common", error)) {
        return false;
    }
    if (!PlaceLibraries(root, system, error)) {
        return false;
    }
    if (!WriteFile(root / "spooler.json", SpoolerJson(system).dump(2) + "\n", error) ||
        !WriteHive(root / "registry" / "machine.reg", system, false, error)) {
        return false;
    }
    // The 64-bit hive exists only if some registration asks for that view. The 32-bit one is
    // always written, even with no registration in it.
    bool any64 = false;
    for (const auto& named : AllRegistrations(system)) {
        any64 = any64 || named.registration.view64;
    }
    if (any64) {
        return WriteHive(root / "registry" / "machine64.reg", system, true, error);
    }
    std::error_code ec;
    // A root may be written again over an older one. A 64-bit hive left from then would still show
    // registrations the new system lacks, so it is removed. A failure to remove it is not
    // reported.
    fs::remove(root / "registry" / "machine64.reg", ec);
    return true;
}

bool ParseDemoSystem(std::string_view json, DemoSystem& system, std::string& error) {
    error.clear();
    // With exceptions off, malformed text yields a discarded value instead of a throw, and the
    // next line turns it into an ordinary error.
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the description is not a JSON object";
        return false;
    }
    // Entries are read into a copy that replaces system only at the very end, so a failure halfway
    // leaves the caller's system untouched. Because the copy starts with what system holds, the
    // JSON lists are appended to its entries rather than replacing them.
    DemoSystem read = system;
    for (const char* list : {"queues", "drivers", "registrations", "softwareKeys"}) {
        if (doc.contains(list) && !doc[list].is_array()) {
            error = std::string(list) + " is not a list";
            return false;
        }
    }
    if (doc.contains("queues")) {
        for (const auto& j : doc["queues"]) {
            DemoQueue q;
            if (!ReadQueue(j, q, error)) {
                return false;
            }
            read.queues.push_back(q);
        }
    }
    if (doc.contains("drivers")) {
        for (const auto& j : doc["drivers"]) {
            DemoDriver d;
            if (!ReadDriver(j, d, error)) {
                return false;
            }
            read.drivers.push_back(d);
        }
    }
    if (doc.contains("registrations")) {
        for (const auto& j : doc["registrations"]) {
            DemoExtraRegistration extra;
            // A driver's own registration takes its name from the driver, but an entry here stands
            // alone and must carry one. The name need not match a listed driver, and a driver can
            // be registered again this way, for instance in the other registry view.
            if (!j.is_object() || !j.contains("driver") || !j["driver"].is_string()) {
                error = "a registration has no driver name";
                return false;
            }
            extra.driver = j["driver"].get<std::string>();
            if (!ReadRegistration(j, extra.registration, error, "registration " + extra.driver)) {
                return false;
            }
            read.registrations.push_back(extra);
        }
    }
    if (doc.contains("softwareKeys")) {
        for (const auto& j : doc["softwareKeys"]) {
            if (!j.is_string()) {
                error = "softwareKeys holds something other than text";
                return false;
            }
            read.softwareKeys.push_back(j.get<std::string>());
        }
    }
    system = std::move(read);
    return true;
}

}  // namespace sampledriver
