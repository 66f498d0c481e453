// Test helper: writes the per-user hive again and again (or once), each time one value whose
// text says which generation it is, so a reader can tell a whole hive of some generation from
// a damaged one. The environment (XDG_CONFIG_HOME) chooses the hive.
//
//   hive_writer loop FIRST [ignore-xfsz]   write generations FIRST, FIRST+1, ... until killed
//   hive_writer once GEN [ignore-xfsz]     write generation GEN; exit 0, or 3 when it failed
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hive_payload.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (argc > 3 && std::string(argv[3]) == "ignore-xfsz") std::signal(SIGXFSZ, SIG_IGN);
    std::uint32_t generation = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    do {
        platform::RegKey key;
        if (platform::RegKey::Create(platform::RegRoot::CurrentUser, hivetest::kKey,
                                     platform::RegView::Default, key) != platform::RegResult::Ok ||
            key.SetString(hivetest::kValue, hivetest::Payload(generation)) !=
                platform::RegResult::Ok) {
            return 3;
        }
        ++generation;
    } while (mode == "loop");
    return 0;
}
