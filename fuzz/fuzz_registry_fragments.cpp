// Merging drop-in fragments into the machine hive: the input is a base hive and fragments,
// separated by lines "--". A fragment is merged whole or not at all, the merged hive keeps
// every limit, and a merge gives the tree that reading the fragment's text over the hive
// would give.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/registry_fragments.h"
#include "platform/registry_hive.h"

namespace {

using platform::detail::RegNode;

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

bool WithinLimits(const RegNode& root) {
    std::vector<const RegNode*> pending{&root};
    while (!pending.empty()) {
        const RegNode* node = pending.back();
        pending.pop_back();
        if (node->values.size() > platform::detail::kMaxKeyValues) return false;
        for (const auto& child : node->children) pending.push_back(child.get());
    }
    return platform::detail::CountKeys(root) <= platform::detail::kMaxHiveKeys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> pieces =
        fuzz::Split(std::string_view(reinterpret_cast<const char*>(data), size), "\n--\n");
    RegNode tree;
    tree.name = std::string(kRoot);
    std::size_t line = 0;
    std::string what;
    if (!platform::detail::ParseHive(pieces[0], kRoot, tree, line, what)) return 0;
    std::size_t keys = platform::detail::CountKeys(tree);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        RegNode fragment;
        if (!platform::detail::ParseHive(pieces[i], kRoot, fragment, line, what,
                                         platform::detail::HiveEdits::AddOnly)) {
            continue;
        }
        const std::string before = platform::detail::SerializeHive(tree, kRoot);
        const std::size_t keysBefore = keys;
        std::string why;
        if (!platform::detail::MergeFragment(tree, fragment, keys, why)) {
            // Refused: nothing of it landed, and it says why.
            if (why.empty() || keys != keysBefore ||
                platform::detail::SerializeHive(tree, kRoot) != before) {
                std::abort();
            }
            continue;
        }
        if (keys != platform::detail::CountKeys(tree) || !WithinLimits(tree)) std::abort();
        // The same as reading the fragment's text over the hive as it was.
        RegNode direct;
        if (!platform::detail::ParseHive(before, kRoot, direct, line, what) ||
            !platform::detail::ParseHive(pieces[i], kRoot, direct, line, what) ||
            platform::detail::SerializeHive(direct, kRoot) !=
                platform::detail::SerializeHive(tree, kRoot)) {
            std::abort();
        }
    }
    return 0;
}
