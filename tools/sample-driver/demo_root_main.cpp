// sendora-demo-root: writes a described system root for the demo and the tests.
// Usage in README.md beside this file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/sample-driver/demo_root.h"

namespace {

using namespace sampledriver;

// Builds a DemoSystem in memory from the command line and writes it to disk in one go at the end.
// Arguments are handled strictly left to right, and each one adds to the same DemoSystem, so
// nothing reaches ROOT unless the whole line parsed. The Add helpers split one option's text and
// go through DriverNamed, which lets options about one driver come in either order and meet in a
// single entry. A helper's false becomes a message and an exit code in main.
constexpr int kExitFailure = 1;
// Kept for command lines that cannot be understood; an unreadable or malformed --config file ends
// with kExitFailure instead.
constexpr int kExitUsage = 2;

void Usage() {
    std::cerr << "usage: sendora-demo-root [options] ROOT\n"
                 "  --config FILE                    a description in JSON (see README.md)\n"
                 "  --queue NAME=DRIVER@PORT         a queue on that driver and port\n"
                 "  --model DRIVER=PRODUCTID[,FLAGS] register DRIVER with VLLMMI01.so\n"
                 "  --driver-value DRIVER:NAME=NUMBER a REG_DWORD in the driver's key\n"
                 "  --library-dir DIR                where the built libraries are\n";
}

// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10. `out`
// is written only on success.
bool ParseNumber(std::string_view text, std::uint32_t& out) {
    try {
        std::size_t used = 0;
        const std::string s(text);
        const unsigned long long v = std::stoull(s, &used, 0);
        // stoull stops at the first character it cannot use, so "12ab" shows up as used = 2
        // against a size of 4. It also accepts a minus sign and wraps the result, which could land
        // back in range, hence the test of the first character.
        if (used != s.size() || v > 0xFFFFFFFFull || s.empty() || s[0] == '-') {
            return false;
        }
        out = static_cast<std::uint32_t>(v);
        return true;
    } catch (const std::exception&) {
        // stoull throws when there are no digits, as for an empty text, and when the number
        // overflows; both count as a bad number.
        return false;
    }
}

// Finds the driver or appends one with the default papers and no registration. The reference
// points into system.drivers, so it must not be kept across a later call that may append.
DemoDriver& DriverNamed(DemoSystem& system, const std::string& name) {
    for (auto& d : system.drivers) {
        if (d.name == name) {
            return d;
        }
    }
    DemoDriver d;
    d.name = name;
    d.papers = DefaultPapers();
    system.drivers.push_back(d);
    return system.drivers.back();
}

bool AddQueue(DemoSystem& system, std::string_view spec) {
    // Splitting at the first '=' and the last '@' lets the driver name contain both characters:
    // "Q=A=B@P" gives queue Q, driver "A=B" and port P.
    const auto eq = spec.find('=');
    const auto at = spec.rfind('@');
    if (eq == std::string_view::npos || at == std::string_view::npos || at < eq || eq == 0) {
        return false;
    }
    const std::string driver(spec.substr(eq + 1, at - eq - 1));
    system.queues.push_back(
        Queue(std::string(spec.substr(0, eq)), driver, std::string(spec.substr(at + 1))));
    // Called only for its side effect: the queue's driver gets an entry even when no --model names
    // it.
    DriverNamed(system, driver);
    return true;
}

bool AddModel(DemoSystem& system, std::string_view spec) {
    // The last '=' splits here, since the numbers cannot contain one but a driver name may.
    const auto eq = spec.rfind('=');
    if (eq == std::string_view::npos || eq == 0) {
        return false;
    }
    std::string_view numbers = spec.substr(eq + 1);
    std::uint32_t productId = 0;
    std::uint32_t flags = 0;
    const auto comma = numbers.find(',');
    // Without a comma, substr(0, npos) takes the whole text and flags stay 0. "D=0x2A,3" gives
    // product id 42 and flags 3. Both numbers are parsed before DriverNamed runs, so a bad one
    // adds no driver.
    if (!ParseNumber(numbers.substr(0, comma), productId) ||
        (comma != std::string_view::npos && !ParseNumber(numbers.substr(comma + 1), flags))) {
        return false;
    }
    DemoDriver& d = DriverNamed(system, std::string(spec.substr(0, eq)));
    // An existing registration is kept, so values set by an earlier --driver-value survive; a
    // repeated --model replaces the id and the flags.
    if (!d.registration) {
        d.registration = DemoRegistration{};
    }
    d.registration->productId = productId;
    d.registration->capFlags = flags;
    return true;
}

bool AddDriverValue(DemoSystem& system, std::string_view spec) {
    const auto colon = spec.find(':');
    const auto eq = spec.rfind('=');
    // The last test refuses an empty value name, as in "D:=1".
    if (colon == std::string_view::npos || eq == std::string_view::npos || eq < colon ||
        colon == 0 || eq == colon + 1) {
        return false;
    }
    std::uint32_t value = 0;
    if (!ParseNumber(spec.substr(eq + 1), value)) {
        return false;
    }
    DemoDriver& d = DriverNamed(system, std::string(spec.substr(0, colon)));
    // A registration created here has no product id until a --model for the same driver supplies
    // one.
    if (!d.registration) {
        d.registration = DemoRegistration{};
    }
    // The value is a std::uint32_t, which selects the variant's REG_DWORD alternative.
    d.registration->values[std::string(spec.substr(colon + 1, eq - colon - 1))] = value;
    return true;
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    DemoSystem system;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        }
        // Every option starting with "--" takes a value, so this one check covers each argv[++i]
        // below. Help is tested before it because it takes none.
        if (arg.starts_with("--") && !hasValue) {
            std::cerr << "sendora-demo-root: " << arg << " needs a value\n";
            return kExitUsage;
        }
        if (arg == "--config") {
            std::string text;
            std::string error;
            if (!ReadFile(argv[++i], text)) {
                std::cerr << "sendora-demo-root: cannot read " << argv[i] << "\n";
                return kExitFailure;
            }
            if (!ParseDemoSystem(text, system, error)) {
                std::cerr << "sendora-demo-root: " << argv[i] << ": " << error << "\n";
                return kExitFailure;
            }
        } else if (arg == "--queue") {
            if (!AddQueue(system, argv[++i])) {
                std::cerr << "sendora-demo-root: --queue wants NAME=DRIVER@PORT\n";
                return kExitUsage;
            }
        } else if (arg == "--model") {
            if (!AddModel(system, argv[++i])) {
                std::cerr << "sendora-demo-root: --model wants DRIVER=PRODUCTID[,FLAGS]\n";
                return kExitUsage;
            }
        } else if (arg == "--driver-value") {
            if (!AddDriverValue(system, argv[++i])) {
                std::cerr << "sendora-demo-root: --driver-value wants DRIVER:NAME=NUMBER\n";
                return kExitUsage;
            }
        } else if (arg == "--library-dir") {
            system.libraryDir = argv[++i];
        } else if (arg.starts_with("-") || !root.empty()) {
            // Reached by an unknown option and also by a second positional argument, since only
            // one ROOT is accepted.
            Usage();
            return kExitUsage;
        } else {
            root = arg;
        }
    }
    // An empty string given as ROOT ends here too, just like a missing one.
    if (root.empty()) {
        Usage();
        return kExitUsage;
    }
    std::string error;
    if (!WriteDemoRoot(root, system, error)) {
        std::cerr << "sendora-demo-root: " << error << "\n";
        return kExitFailure;
    }
    return 0;
}
