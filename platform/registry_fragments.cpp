#include "platform/registry_fragments.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/debug_trace.h"
#include "platform/file_io.h"
#include "platform/system_root.h"
#include "platform/trusted_file.h"

namespace platform::detail {
namespace {

constexpr std::size_t kMaxFragmentBytes = kMaxHiveBytes;

// A limit's text from one format: a literal joined from pieces is stored cut into the pieces
// the compiler moves, and a packaging check reads such a cut ("mor") as a misspelling.
std::string LimitText(const char* format, std::size_t limit) {
    char text[128];
    std::snprintf(text, sizeof text, format, limit);
    return text;
}

// The key pairs of a merge: a fragment's key and the tree's key of the same name (nullptr
// where the tree has none yet).
struct Pair {
    const RegNode* from;
    RegNode* into;
};

// The names of the *.reg entries of an opened folder, in name order; nothing is followed.
std::vector<std::string> FragmentNames(int folderFd) {
    std::vector<std::string> names;
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(list)) {
        const std::string_view name(entry->d_name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".reg") names.emplace_back(name);
    }
    ::closedir(list);
    std::sort(names.begin(), names.end());
    return names;
}

void LeaveOut(std::vector<std::string>& ignored, std::string why) {
    DebugTraceOnce("registry fragment left out: %s", why.c_str());
    ignored.push_back(std::move(why));
}

}  // namespace

std::size_t CountKeys(const RegNode& root) {
    std::size_t keys = 0;
    std::vector<const RegNode*> pending{&root};
    while (!pending.empty()) {
        const RegNode* node = pending.back();
        pending.pop_back();
        keys += node->children.size();
        for (const auto& child : node->children) pending.push_back(child.get());
    }
    return keys;
}

bool MergeFragment(RegNode& tree, const RegNode& fragment, std::size_t& keys, std::string& why) {
    // First the whole fragment is measured against the tree, so a refusal changes nothing.
    std::size_t added = 0;
    std::vector<Pair> pending{{&fragment, &tree}};
    while (!pending.empty()) {
        const Pair pair = pending.back();
        pending.pop_back();
        if (pair.into == nullptr) {
            added += CountKeys(*pair.from);
            continue;
        }
        std::size_t newValues = 0;
        for (const auto& value : pair.from->values) {
            if (pair.into->FindValue(value.first) == nullptr) ++newValues;
        }
        if (pair.into->values.size() + newValues > kMaxKeyValues) {
            why = "key \"" + pair.into->name + "\" " +
                  LimitText("would hold more than %zu values with the files before it",
                            kMaxKeyValues);
            return false;
        }
        for (const auto& child : pair.from->children) {
            RegNode* existing = pair.into->FindChild(child->name);
            if (existing == nullptr) ++added;
            pending.push_back({child.get(), existing});
        }
    }
    if (keys + added > kMaxHiveKeys) {
        why = LimitText("the hive would hold more than %zu keys with the files before it",
                        kMaxHiveKeys);
        return false;
    }
    pending.push_back({&fragment, &tree});
    while (!pending.empty()) {
        const Pair pair = pending.back();
        pending.pop_back();
        for (const auto& [name, value] : pair.from->values) pair.into->SetValue(name, value);
        // Children in the fragment's order, as reading its text over the tree would add them.
        for (const auto& child : pair.from->children) {
            pending.push_back({child.get(), &pair.into->FindOrAddChild(child->name)});
        }
    }
    keys += added;
    return true;
}

void ApplyMachineFragments(RegNode& tree, std::vector<std::string>& ignored) {
    const std::filesystem::path folder = MachineFragmentFolder();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) return;  // no package brings any
    const uid_t owner = SystemRootOwner();
    std::string why;
    UniqueFd dir = OpenTrustedFolder(folder, owner, why);
    if (!dir.Valid()) {
        LeaveOut(ignored, why + " (so every fragment in it)");
        return;
    }
    std::size_t keys = CountKeys(tree);
    for (const std::string& name : FragmentNames(dir.Get())) {
        const std::filesystem::path file = folder / name;
        UniqueFd fd = OpenTrustedFileAt(dir.Get(), folder, name, owner, why);
        if (!fd.Valid()) {
            LeaveOut(ignored, why);
            continue;
        }
        std::string text;
        if (ReadOpenedFile(fd.Get(), file, kMaxFragmentBytes, text, &why) != ReadFileResult::Ok) {
            LeaveOut(ignored, why);
            continue;
        }
        RegNode fragment;
        std::size_t line = 0;
        if (!ParseHive(text, tree.name, fragment, line, why, HiveEdits::AddOnly)) {
            LeaveOut(ignored, file.string() + ":" + std::to_string(line) + ": " + why);
            continue;
        }
        if (!MergeFragment(tree, fragment, keys, why)) {
            LeaveOut(ignored, file.string() + ": " + why);
        }
    }
}

}  // namespace platform::detail
