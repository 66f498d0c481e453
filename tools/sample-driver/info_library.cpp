// The sample information library. It stands in for a printer maker's driver library: the
// program asks it for the capability flags (index 269) and the product id (index 278) of a
// driver, and it answers from a JSON file of the same base name beside the library file:
//   {"models": {"<driver name>": {"productId": N, "capFlags": N}}}
// The file is read again whenever it may have changed: a test may rewrite it between calls,
// while a program asking about many queues in a row neither reads nor looks at it for each
// (see ReadModels). Anything unknown or malformed answers -1; nothing here may throw across
// the C boundary.
//
// Built several times with different behaviour switches to give the tests their doubles:
//   SAMPLE_ALWAYS_FAIL      every call answers -1
//   SAMPLE_FORCE_SPECIAL    the capability flags always carry bit 18 (special tape)
// (The double without the export is no_export_library.cpp.)
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

constexpr int kIndexCapFlags = 269;
constexpr int kIndexProductId = 278;
constexpr std::int32_t kFailure = -1;
constexpr std::int64_t kLargestAnswer = 0x7FFFFFFF;  // above that the answer would read as -1
// A model file is a few lines; anything far bigger is not ours.
constexpr std::streamoff kMaxModelFileSize = 1 << 20;

// The JSON file beside this library: its own path with the extension replaced by ".json".
std::optional<std::string> ModelFilePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModelFilePath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::nullopt;
    }
    std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        path.erase(dot);
    }
    return path + ".json";
}

std::optional<nlohmann::json> ReadModelFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxModelFileSize) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::beg);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        return std::nullopt;
    }
    const auto models = doc.find("models");
    if (models == doc.end() || !models->is_object()) {
        return std::nullopt;
    }
    return *models;
}

// What the model file looked like when it was read.
struct ModelStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
};

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const ModelStamp& a, const ModelStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

// The models as last read, kept while the file's stamp stays the same. A file changed in the
// last two seconds is always read again: file times move in clock ticks, so a rewrite of the
// same size within one tick would keep its stamp. A file that had settled is looked at again
// only once kRecheckAfter has passed since the last look: a program asks twice per queue, and
// a look per call was a tenth of a 1,000-queue start-up; a change to a settled file is seen
// within that time.
// Shared, not copied: a start-up asks twice per queue.
constexpr std::chrono::milliseconds kRecheckAfter{100};

std::shared_ptr<const nlohmann::json> ReadModels() {
    static std::mutex mutex;
    static std::optional<ModelStamp> cachedStamp;
    static std::shared_ptr<const nlohmann::json> cached;
    static bool cachedSettled = false;
    static std::chrono::steady_clock::time_point lookedAt;
    // The library's own path does not change while it is loaded.
    static const std::optional<std::string> path = ModelFilePath();
    if (!path) {
        return nullptr;
    }
    const auto looking = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(mutex);
        if (cachedSettled && looking - lookedAt < kRecheckAfter) {
            return cached;
        }
    }
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) {
        const std::lock_guard lock(mutex);
        cachedSettled = false;
        return nullptr;
    }
    const ModelStamp stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled =
        now.tv_sec - info.st_mtim.tv_sec > 2 && now.tv_sec - info.st_ctim.tv_sec > 2;
    const std::lock_guard lock(mutex);
    lookedAt = looking;
    if (settled && cachedStamp && SameStamp(*cachedStamp, stamp)) {
        cachedSettled = true;
        return cached;
    }
    // Read now; trusted without a look only from the next look on, once that finds it settled
    // and unchanged.
    auto models = ReadModelFile(*path);
    cached = models ? std::make_shared<const nlohmann::json>(std::move(*models)) : nullptr;
    cachedStamp = stamp;
    cachedSettled = false;
    return cached;
}

#ifdef SAMPLE_ALWAYS_FAIL
constexpr bool kAlwaysFail = true;
#else
constexpr bool kAlwaysFail = false;
#endif
#ifdef SAMPLE_FORCE_SPECIAL
constexpr std::int32_t kForcedFlags = 0x40000;
#else
constexpr std::int32_t kForcedFlags = 0;
#endif

// One number of a model: `absent` when the key is missing, nothing when the value is not an
// integer or out of range.
std::optional<std::int32_t> ModelNumber(const nlohmann::json& model, const char* key,
                                        std::optional<std::int32_t> absent) {
    const auto it = model.find(key);
    if (it == model.end()) {
        return absent;
    }
    if (!it->is_number_integer()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(kLargestAnswer)) {
            return std::nullopt;
        }
        value = static_cast<std::int64_t>(u);
    } else {
        value = it->get<std::int64_t>();
    }
    if (value < 0 || value > kLargestAnswer) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t Answer(const char* driverName, int index) {
    if (driverName == nullptr || (index != kIndexCapFlags && index != kIndexProductId)) {
        return kFailure;
    }
    const auto models = ReadModels();
    if (!models) {
        return kFailure;
    }
    const auto model = models->find(driverName);
    if (model == models->end() || !model->is_object()) {
        return kFailure;
    }
    if (index == kIndexCapFlags) {
        const auto flags = ModelNumber(*model, "capFlags", 0);
        return flags ? (*flags | kForcedFlags) : kFailure;
    }
    return ModelNumber(*model, "productId", std::nullopt).value_or(kFailure);
}

}  // namespace

// The shape of the spooler's device-capabilities call: driver name, port name, capability
// index, output buffer or null, DEVMODE or null; -1 for failure.
extern "C" __attribute__((visibility("default"))) std::int32_t MyDeviceCapabilities(
    const char* driverName, const char* portName, std::uint16_t index, char* output,
    const void* devMode) {
    (void)portName;
    (void)output;
    (void)devMode;
    if (kAlwaysFail) {
        return kFailure;
    }
    try {
        return Answer(driverName, index);
    } catch (...) {
        return kFailure;
    }
}
