// The drop-in fragments of the machine hive (<root>/registry/machine.d/*.reg), what driver
// packages bring: read after machine.reg in name order, later files winning. Internal to the
// registry store.
//
// A fragment counts only when the trust check (trusted_file.h) passes for it and its folder.
// It may only add keys and set values; one that deletes anything, cannot be read or parsed,
// or would break a hive limit together with what came before it is left out whole: the tree
// is as if the file were not there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/registry_hive.h"

namespace platform::detail {

// The keys below `root` (the root itself not counted).
std::size_t CountKeys(const RegNode& root);

// Merges `fragment` (a parsed fragment) into `tree`, whose key count is `keys`, when the
// result keeps every hive limit; `keys` is then the new count. Otherwise leaves `tree` and
// `keys` as they were and says why in `why`.
bool MergeFragment(RegNode& tree, const RegNode& fragment, std::size_t& keys, std::string& why);

// Applies every fragment that counts to `tree` (the machine hive as read). Each file left
// out is added to `ignored` as "FILE: why" (or "FILE:LINE: why") and traced.
void ApplyMachineFragments(RegNode& tree, std::vector<std::string>& ignored);

}  // namespace platform::detail
