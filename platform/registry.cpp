/*
 * Opens, reads and changes registry keys held in hive files, keeping parsed trees in memory so
 * that repeated opens stay cheap. An open asks the thread's memo first, then the shared cache, and
 * parses the file only when its stamps have changed; the handle then shares the tree it got. A
 * write takes the write lock, parses the hive into a tree of its own, changes and stores that, and
 * only then gives it to the handle. Trees that handles share are therefore replaced, not edited. A
 * write counter and a reset of the cache's snapshot marks make later opens look at the files
 * again.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/debug_trace.h"
#include "platform/description_snapshot.h"
#include "platform/file_io.h"
#include "platform/registry_fragments.h"
#include "platform/registry_hive.h"
#include "platform/system_root.h"

namespace platform {
namespace {

using detail::RegNode;

// Writes re-read the hive, change it and replace the file; one at a time, or two writers in
// this process could each lose the other's change.
std::mutex g_writeMutex;

const char* RootName(RegRoot root) {
    return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// Finds the key and, when found, rewrites `parts` with the names as the hive spells them.
template <class Node>
Node* Walk(Node& root, std::vector<std::string>& parts) {
    Node* node = &root;
    for (std::string& part : parts) {
        node = node->FindChild(part);
        // A miss leaves the earlier parts already respelled, so callers pass a copy and keep it
        // only on success. An empty path does not enter the loop and gives the root.
        if (node == nullptr) return nullptr;
        part = node->name;
    }
    return node;
}

// Creates what is missing; true when anything was added.
bool WalkCreate(RegNode& root, std::vector<std::string>& parts, RegNode*& node) {
    // With only A present, the path A\B\C adds B and C and gives true. An empty path or one that
    // exists in full gives false, which lets Create skip the store.
    bool added = false;
    node = &root;
    for (std::string& part : parts) {
        RegNode* child = node->FindChild(part);
        if (child == nullptr) {
            child = &node->FindOrAddChild(part);
            added = true;
        }
        part = child->name;
        node = child;
    }
    return added;
}

// Who must have written a hive for it to count.
detail::HiveTrust TrustFor(RegRoot root) {
    return root == RegRoot::LocalMachine ? detail::HiveTrust::Administrator
                                         : detail::HiveTrust::Anyone;
}

// The *.reg entries of the fragment folder whatever they are, so that a change to any of
// them (a new file, a link in a file's place) reads the hive afresh.
std::vector<std::filesystem::path> FragmentEntries() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error_code forms a missing or unreadable folder ends the loop without a throw, and
    // the entries found so far are returned.
    for (std::filesystem::directory_iterator it(MachineFragmentFolder(), error), end;
         !error && it != end; it.increment(error)) {
        // The comparison minds case: a file ending in ".REG" is not listed.
        if (it->path().extension() == ".reg") files.push_back(it->path());
    }
    // Directory order is unspecified, and LoadForReading compares this list in order with the
    // cached one; unsorted, an unchanged folder could look changed.
    std::sort(files.begin(), files.end());
    return files;
}

// Hives as read for opening keys, kept while their files stay as they were: start-up opens
// the same keys for every queue, and reading never changes a tree (writes load their own).
// Inside a DescriptionSnapshot the files are looked at once (checkedIn).
struct CachedHive {
    // The hive file, its folder and, where fragments apply, their folder and entries. The list is
    // compared whole, so an added or removed fragment counts as a change too.
    std::vector<std::pair<std::filesystem::path, FileStamp>> files;
    std::shared_ptr<RegNode> tree;
    // The snapshot in which the stamps were last found current; 0 means they must be compared
    // again.
    std::uint64_t checkedIn = 0;
    std::vector<std::string> ignored;  // files left out, with why
};
// Guards g_cache only. It is not held while files are stamped or parsed, so two threads may parse
// the same hive at once; the later one's entry stays.
std::mutex g_cacheMutex;
// The flag in the key tells whether fragments were merged into the tree.
std::map<std::pair<std::filesystem::path, bool>, CachedHive> g_cache;

// Hive writes made by this process; a snapshot's memo of a hive holds while none came.
std::atomic<std::uint64_t> g_hiveWrites{0};

// Writes a hive; the next read looks at the files again, inside a snapshot too.
RegResult StoreHiveAndRecheck(const std::filesystem::path& file, std::string_view rootName,
                              const RegNode& tree, bool userHive, std::string* error) {
    RegResult result = detail::StoreHive(file, rootName, tree, userHive, error);
    // Counted after the store: a reader that noted the count earlier and still got the old file
    // holds a memo that no longer matches. A failed store counts too, which costs only another
    // look.
    g_hiveWrites.fetch_add(1, std::memory_order_acq_rel);
    const std::lock_guard lock(g_cacheMutex);
    // LoadForReading takes the short way only for a snapshot other than 0, so 0 matches none. The
    // trees stay, and the stamps decide whether they are still good.
    for (auto& entry : g_cache) entry.second.checkedIn = 0;
    return result;
}

// The hive a key of `root` and `view` lives in, as this thread last found it in the current
// snapshot: opening a key then costs neither a path nor a lock.
struct HiveMemo {
    // 0 when filled outside a snapshot, and Open does not use such a memo.
    std::uint64_t snapshot = 0;
    std::uint64_t writes = 0;
    std::filesystem::path file;
    std::shared_ptr<RegNode> tree;
};
thread_local HiveMemo t_hiveMemo[3];  // user, machine, machine 64-bit

HiveMemo& MemoOf(RegRoot root, RegView view) {
    // The slots must part the hives just as HivePath does, or a key would be looked up in another
    // hive's tree. The view plays no part for the user hive.
    if (root == RegRoot::CurrentUser) return t_hiveMemo[0];
    return t_hiveMemo[view == RegView::View64 ? 2 : 1];
}

// The hive a key is opened in: the file, and for the machine's default view the drop-in
// fragments read after it.
RegResult LoadForReading(const std::filesystem::path& file, RegRoot root, RegView view,
                         std::shared_ptr<RegNode>& tree, std::string* error) {
    const bool withFragments = root == RegRoot::LocalMachine && view == RegView::Default;
    const auto key = std::make_pair(file, withFragments);
    const std::uint64_t snapshot = DescriptionSnapshot::Current();
    if (snapshot != 0) {
        const std::lock_guard lock(g_cacheMutex);
        auto it = g_cache.find(key);
        // An entry already checked in this snapshot is taken without touching the files, even if
        // another program has changed them since.
        if (it != g_cache.end() && it->second.checkedIn == snapshot) {
            tree = it->second.tree;
            return RegResult::Ok;
        }
    }
    // The folders too: the trust check looks at them, and a rename shows only there.
    std::vector<std::pair<std::filesystem::path, FileStamp>> files{
        {file, StampOf(file)}, {file.parent_path(), StampOf(file.parent_path())}};
    if (withFragments) {
        files.emplace_back(MachineFragmentFolder(), StampOf(MachineFragmentFolder()));
        for (auto& fragment : FragmentEntries()) {
            files.emplace_back(fragment, StampOf(fragment));
        }
    }
    {
        const std::lock_guard lock(g_cacheMutex);
        auto it = g_cache.find(key);
        if (it != g_cache.end() && it->second.files == files) {
            // The same tree serves on, now marked for this snapshot so that its next open skips
            // the stamps.
            it->second.checkedIn = snapshot;
            tree = it->second.tree;
            return RegResult::Ok;
        }
    }
    // The stamps were taken before this load. A file that changes in between is kept under its old
    // stamp, so the next comparison fails and reads it again; stamping afterwards could tie old
    // content to a new stamp.
    std::vector<std::string> ignored;
    std::string why;
    RegResult result = detail::LoadHive(file, RootName(root), tree, &why, TrustFor(root));
    // Reading goes on past this result, while Create, SetValue and DeleteValue return it and so do
    // not write over such a hive. The tree is still used below, so LoadHive must provide one here
    // as well.
    if (result == RegResult::AccessDenied) {
        // A machine hive anyone else could have written is left out like a fragment.
        DebugTraceOnce("registry hive left out: %s", why.c_str());
        ignored.push_back(why);
    } else if (result != RegResult::Ok) {
        SetError(error, why);
        // Failures are not cached: the next open parses the file again and reports the error
        // afresh.
        return result;
    }
    // The tree is still this call's own, so it may be changed here; once in the cache it is shared
    // with handles and must stay as it is.
    if (withFragments) detail::ApplyMachineFragments(*tree, ignored);
    const std::lock_guard lock(g_cacheMutex);
    // Replacing an entry does not disturb open handles, whose shared pointers keep the former tree
    // alive.
    g_cache[key] = CachedHive{std::move(files), tree, snapshot, std::move(ignored)};
    return RegResult::Ok;
}

}  // namespace

const char* RegResultText(RegResult result) {
    switch (result) {
        case RegResult::Ok:
            return "ok";
        case RegResult::NotFound:
            return "not found";
        case RegResult::Malformed:
            return "malformed hive";
        case RegResult::IoError:
            return "input/output error";
        case RegResult::MoreData:
            return "name does not fit the buffer";
        case RegResult::NoMoreItems:
            return "no more items";
        case RegResult::WrongType:
            return "value of another type";
        case RegResult::InvalidArgument:
            return "invalid argument";
        case RegResult::AccessDenied:
            return "access denied";
    }
    // Reached only by a number that is none of the enumerators, since each of them returns above.
    return "unknown result";
}

std::vector<std::string> IgnoredMachineRegistryFiles() {
    std::vector<std::string> ignored;
    const std::lock_guard lock(g_cacheMutex);
    for (const auto& file : {MachineHivePath(), Machine64HivePath()}) {
        for (bool withFragments : {false, true}) {
            auto it = g_cache.find(std::make_pair(file, withFragments));
            // A hive that has not been loaded for reading has no entry and adds nothing, so the
            // list is empty before the first open.
            if (it == g_cache.end()) continue;
            for (const std::string& why : it->second.ignored) {
                // The same text may stand in more than one entry; it is told once.
                if (std::find(ignored.begin(), ignored.end(), why) == ignored.end()) {
                    ignored.push_back(why);
                }
            }
        }
    }
    return ignored;
}

std::filesystem::path HivePath(RegRoot root, RegView view) {
    if (root == RegRoot::CurrentUser) return UserHivePath();
    return view == RegView::View64 ? Machine64HivePath() : MachineHivePath();
}

RegKey::~RegKey() = default;
// A moved-from handle has no m_root and counts as not open, but its two flags keep their values,
// so the write methods test IsOpen before m_writable.
RegKey::RegKey(RegKey&& other) noexcept = default;
RegKey& RegKey::operator=(RegKey&& other) noexcept = default;

void RegKey::Close() {
    // Gives up only this handle's share; the cache, memos and other handles may still hold the
    // tree.
    m_root.reset();
    m_path.clear();
    m_hivePath.clear();
    m_rootName.clear();
    m_writable = false;
    m_userHive = false;
}

RegResult RegKey::Open(RegRoot root, std::string_view subKey, RegView view, RegKey& key,
                       std::string* error) {
    // Closed before anything can fail, so each early return leaves the key closed.
    key.Close();
    std::vector<std::string> parts;
    if (!detail::SplitKeyPath(subKey, parts)) {
        SetError(error, "invalid key path \"" + std::string(subKey) + "\"");
        return RegResult::InvalidArgument;
    }
    std::filesystem::path file;
    std::shared_ptr<RegNode> tree;
    HiveMemo& memo = MemoOf(root, view);
    const std::uint64_t snapshot = DescriptionSnapshot::Current();
    // Noted before the hive is looked at: a write finishing during the load then makes the memo
    // below out of date instead of passing it off as current.
    const std::uint64_t writes = g_hiveWrites.load(std::memory_order_acquire);
    if (snapshot != 0 && memo.snapshot == snapshot && memo.writes == writes && memo.tree) {
        file = memo.file;
        tree = memo.tree;
    } else {
        file = HivePath(root, view);
        RegResult result = LoadForReading(file, root, view, tree, error);
        if (result != RegResult::Ok) return result;
        // Filled before the key is looked up, so a search for a key that does not exist also
        // spares the next open the load. The file and tree are copied because the handle takes its
        // own below.
        memo = HiveMemo{snapshot, writes, file, tree};
    }
    if (Walk(*tree, parts) == nullptr) {
        SetError(error, std::string(RootName(root)) + "\\" + std::string(subKey) + ": no such key");
        return RegResult::NotFound;
    }
    // m_writable stays false from Close, which is what makes a handle from Open read-only.
    key.m_hivePath = std::move(file);
    key.m_rootName = RootName(root);
    key.m_path = std::move(parts);
    key.m_root = std::move(tree);
    key.m_userHive = root == RegRoot::CurrentUser;
    return RegResult::Ok;
}

RegResult RegKey::Create(RegRoot root, std::string_view subKey, RegView view, RegKey& key,
                         std::string* error) {
    key.Close();
    std::vector<std::string> parts;
    if (!detail::SplitKeyPath(subKey, parts)) {
        SetError(error, "invalid key path \"" + std::string(subKey) + "\"");
        return RegResult::InvalidArgument;
    }
    std::filesystem::path file = HivePath(root, view);
    bool userHive = root == RegRoot::CurrentUser;
    // Held from the load to the end of the store, so that no other writer in this process can come
    // between them.
    std::lock_guard lock(g_writeMutex);
    std::shared_ptr<RegNode> tree;
    // Loaded afresh instead of taken from the cache, whose tree is shared with readers and may
    // hold fragments; storing that one would copy their content into the hive file.
    RegResult result = detail::LoadHive(file, RootName(root), tree, error, TrustFor(root));
    if (result != RegResult::Ok) return result;
    RegNode* node = nullptr;
    // A key that already exists leaves the file untouched.
    if (WalkCreate(*tree, parts, node)) {
        result = StoreHiveAndRecheck(file, RootName(root), *tree, userHive, error);
        if (result != RegResult::Ok) return result;
    }
    key.m_hivePath = std::move(file);
    key.m_rootName = RootName(root);
    key.m_path = std::move(parts);
    key.m_root = std::move(tree);
    key.m_writable = true;
    key.m_userHive = userHive;
    return RegResult::Ok;
}

RegResult RegKey::OpenSubKey(std::string_view subKey, RegKey& key, std::string* error) const {
    if (!IsOpen()) {
        key.Close();
        SetError(error, "key not open");
        return RegResult::InvalidArgument;
    }
    std::vector<std::string> extra;
    // The joined length is tested here because SplitKeyPath sees only the part below this key.
    if (!detail::SplitKeyPath(subKey, extra) ||
        m_path.size() + extra.size() > detail::kMaxKeyDepth) {
        key.Close();
        SetError(error, "invalid key path \"" + std::string(subKey) + "\"");
        return RegResult::InvalidArgument;
    }
    std::vector<std::string> parts = m_path;
    parts.insert(parts.end(), extra.begin(), extra.end());
    if (Walk(*m_root, parts) == nullptr) {
        key.Close();
        SetError(error, m_rootName + "\\" + Path() + "\\" + std::string(subKey) + ": no such key");
        return RegResult::NotFound;
    }
    // Built aside because `key` may be this very handle: filling it field by field would overwrite
    // members still to be read.
    RegKey sub;
    sub.m_hivePath = m_hivePath;
    sub.m_rootName = m_rootName;
    sub.m_path = std::move(parts);
    // Both handles start from one tree. A later write through either gives that one a new tree,
    // and the other goes on reading the old.
    sub.m_root = m_root;
    sub.m_writable = m_writable;
    sub.m_userHive = m_userHive;
    key = std::move(sub);
    return RegResult::Ok;
}

std::string RegKey::Path() const {
    std::string path;
    for (const std::string& part : m_path) {
        if (!path.empty()) path.push_back('\\');
        path += part;
    }
    return path;
}

const RegNode* RegKey::Node() const {
    if (!m_root) return nullptr;
    // Walk respells the parts it is given, and a const method must not change m_path.
    std::vector<std::string> parts = m_path;
    // The pointer leads into m_root and holds only until the handle is closed or a write replaces
    // its tree, so it is found anew at each call and not kept.
    return Walk(*m_root, parts);
}

RegResult RegKey::EnumSubKey(std::uint32_t index, std::string& name,
                             std::size_t nameBufferChars) const {
    name.clear();
    const RegNode* node = Node();
    if (node == nullptr) return RegResult::InvalidArgument;
    if (index >= node->children.size()) return RegResult::NoMoreItems;
    const std::string& found = node->children[index]->name;
    // The size must leave room for the NUL: with 4, "abc" fits and "abcd" gives MoreData. A caller
    // that wants the names after it must go on to the next index itself.
    if (found.size() >= nameBufferChars) return RegResult::MoreData;
    name = found;
    return RegResult::Ok;
}

RegResult RegKey::EnumValue(std::uint32_t index, std::string& name) const {
    name.clear();
    const RegNode* node = Node();
    if (node == nullptr) return RegResult::InvalidArgument;
    if (index >= node->values.size()) return RegResult::NoMoreItems;
    name = node->values[index].first;
    return RegResult::Ok;
}

RegResult RegKey::QueryValue(std::string_view name, RegValue& value) const {
    const RegNode* node = Node();
    if (node == nullptr) return RegResult::InvalidArgument;
    const RegValue* found = node->FindValue(name);
    if (found == nullptr) return RegResult::NotFound;
    value = *found;
    return RegResult::Ok;
}

RegResult RegKey::QueryString(std::string_view name, std::string& text) const {
    RegValue value;
    RegResult result = QueryValue(name, value);
    if (result != RegResult::Ok) return result;
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return RegResult::WrongType;
    std::string raw(value.data.begin(), value.data.end());
    // Bytes 61 62 00 63 give "ab". Without a NUL, find gives npos and substr takes all the bytes.
    text = raw.substr(0, raw.find('\0'));
    return RegResult::Ok;
}

RegResult RegKey::QueryDword(std::string_view name, std::uint32_t& number) const {
    RegValue value;
    RegResult result = QueryValue(name, value);
    if (result != RegResult::Ok) return result;
    if (value.type != REG_DWORD || value.data.size() != 4) return RegResult::WrongType;
    // Lowest byte first: 0A 01 00 00 gives 10 + 256 = 266. Each byte is widened before its shift,
    // since as a plain int a high top byte would run into the sign bit.
    number = static_cast<std::uint32_t>(value.data[0]) |
             static_cast<std::uint32_t>(value.data[1]) << 8 |
             static_cast<std::uint32_t>(value.data[2]) << 16 |
             static_cast<std::uint32_t>(value.data[3]) << 24;
    return RegResult::Ok;
}

RegResult RegKey::SetValue(std::string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data, std::string* error) {
    if (!IsOpen()) {
        SetError(error, "key not open");
        return RegResult::InvalidArgument;
    }
    // Only handles from Create, and those opened below them, are writable.
    if (!m_writable) {
        SetError(error, m_rootName + "\\" + Path() + ": opened for reading only");
        return RegResult::AccessDenied;
    }
    if (!detail::IsValidValueName(name)) {
        SetError(error, "invalid value name");
        return RegResult::InvalidArgument;
    }
    std::lock_guard lock(g_writeMutex);
    std::shared_ptr<RegNode> tree;
    // The handle's own tree may be older than the file; storing it would undo what others have
    // written since.
    RegResult result =
        detail::LoadHive(m_hivePath, m_rootName, tree, error,
                         TrustFor(m_userHive ? RegRoot::CurrentUser : RegRoot::LocalMachine));
    if (result != RegResult::Ok) return result;
    std::vector<std::string> parts = m_path;
    RegNode* node = nullptr;
    WalkCreate(*tree, parts, node);  // someone else may have removed the key meanwhile
    node->SetValue(name, RegValue{type, std::vector<std::uint8_t>(data.begin(), data.end())});
    result = StoreHiveAndRecheck(m_hivePath, m_rootName, *tree, m_userHive, error);
    // On failure the handle keeps its former path and tree, so it does not show a value that was
    // not stored.
    if (result != RegResult::Ok) return result;
    m_path = std::move(parts);
    // The new tree came from the file, so from here the handle also sees what others changed
    // before this write.
    m_root = std::move(tree);
    return RegResult::Ok;
}

RegResult RegKey::SetString(std::string_view name, std::string_view text, std::string* error) {
    // QueryString cuts at the first NUL, so the rest of such a text could not be read back through
    // it.
    if (text.find('\0') != std::string_view::npos) {
        SetError(error, "text holds a NUL");
        return RegResult::InvalidArgument;
    }
    return SetValue(name, REG_SZ, detail::StringBytes(text), error);
}

RegResult RegKey::SetDword(std::string_view name, std::uint32_t number, std::string* error) {
    return SetValue(name, REG_DWORD, detail::DwordBytes(number), error);
}

RegResult RegKey::DeleteValue(std::string_view name, std::string* error) {
    if (!IsOpen()) {
        SetError(error, "key not open");
        return RegResult::InvalidArgument;
    }
    if (!m_writable) {
        SetError(error, m_rootName + "\\" + Path() + ": opened for reading only");
        return RegResult::AccessDenied;
    }
    std::lock_guard lock(g_writeMutex);
    std::shared_ptr<RegNode> tree;
    RegResult result =
        detail::LoadHive(m_hivePath, m_rootName, tree, error,
                         TrustFor(m_userHive ? RegRoot::CurrentUser : RegRoot::LocalMachine));
    if (result != RegResult::Ok) return result;
    std::vector<std::string> parts = m_path;
    // Walk and not WalkCreate: deleting from a key that has gone must not bring it back.
    RegNode* found = Walk(*tree, parts);
    // Returns before the store, so the file is not rewritten. The handle keeps its old tree and
    // can still show a value that someone else has removed from the file.
    if (found == nullptr || !found->RemoveValue(name)) {
        SetError(error, "no value \"" + std::string(name) + "\"");
        return RegResult::NotFound;
    }
    result = StoreHiveAndRecheck(m_hivePath, m_rootName, *tree, m_userHive, error);
    if (result != RegResult::Ok) return result;
    m_path = std::move(parts);
    m_root = std::move(tree);
    return RegResult::Ok;
}

}  // namespace platform
