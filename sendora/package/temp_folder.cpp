#include "sendora/package/temp_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <random>
#include <utility>

#include "sendora/common/path_functions.h"

namespace sendora {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The random part of a folder name. An unpredictable value, not the never-seeded rand() of
// old: with that, two programs started in the same second (two users sharing /tmp) would pick
// the same name and the second would fail to unpack, and anyone could foresee the name.
int NextRandomValue() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, RAND_MAX)(generator);
}

// mkdir for every missing parent of `path`, then for `path` itself, which must not exist
// yet. The new folder gets exactly mode 0700 whatever the umask, so unpacking into it works
// and nobody else can look in.
bool MakeFolderWithParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (::mkdir(parent.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0) {
        return false;
    }
    const platform::UniqueFd folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid() || ::fchmod(folder.Get(), kPrivateFolderMode) != 0) {
        ::rmdir(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

double OleDateFromTime(std::time_t time) {
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) {
        return 0.0;
    }
    const long long days =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) -
        DaysFromCivil(1899, 12, 30);
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<double>(days) + seconds / 86400.0;
}

std::string FormatTempFolderName(double oleDate, int randomValue) {
    // to_chars ignores the locale, so the decimal point is '.' even after a front end has
    // switched LC_NUMERIC to the person's locale; "fixed" with 6 digits is printf's "%f".
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, oleDate, std::chars_format::fixed, 6);
    if (error != std::errc{}) {
        return {};
    }
    return "VPK" + std::string(buffer, end) + std::to_string(randomValue);
}

std::string GetTempFolderBase() {
    std::string base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') {
        base = tmpdir;
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

TempFolder::TempFolder(std::string path, platform::UniqueFd lock)
    : m_path(std::move(path)), m_lock(std::move(lock)) {}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_lock(std::move(other.m_lock)) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        Remove();
        m_path = std::exchange(other.m_path, {});
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

bool TempFolder::Remove() {
    // Removed while still held, so no sweep of another run can take it half way.
    const bool removed = RemoveTempFolder(m_path);
    m_path.clear();
    m_lock.Reset();
    return removed;
}

FolderLock LockTempFolder(const std::string& path, platform::UniqueFd* lock) {
    platform::UniqueFd folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.Valid() || ::fstat(folder.Get(), &info) != 0 || info.st_uid != ::geteuid()) {
        return FolderLock::NotOurs;
    }
    FolderLock outcome = FolderLock::Taken;
    if (::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return FolderLock::Busy;
        outcome = FolderLock::Unsupported;
    }
    // The name must still be this folder: a sweep may have removed it (and another folder
    // taken its name) between the open and the lock.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino) {
        return FolderLock::NotOurs;
    }
    *lock = std::move(folder);
    return outcome;
}

TempFolder MakeTempFolder(std::string_view tempPath, double oleDate, int randomValue) {
    if (tempPath.empty() || tempPath.size() > kMaxPathBytes ||
        tempPath.find('\0') != std::string_view::npos) {
        return {};
    }
    const std::string name = FormatTempFolderName(oleDate, randomValue);
    if (name.empty()) {
        return {};
    }
    std::string folder(tempPath);
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    folder += name;
    if (folder.size() > kMaxTempFolderBytes || !MakeFolderWithParents(folder)) {
        return {};
    }
    // Another run's sweep may find the new folder before it is held; then it is that sweep's
    // to remove, and this run tries another name.
    platform::UniqueFd lock;
    const FolderLock taken = LockTempFolder(folder, &lock);
    if (taken != FolderLock::Taken && taken != FolderLock::Unsupported) {
        return {};
    }
    return TempFolder(std::move(folder), std::move(lock));
}

TempFolder CreateTempFolder() {
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        TempFolder folder = MakeTempFolder(GetTempFolderBase(), OleDateFromTime(std::time(nullptr)),
                                           NextRandomValue());
        if (!folder.Empty()) return folder;
    }
    return {};
}

}  // namespace sendora
