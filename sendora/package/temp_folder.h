// The private temporary folder a package is unpacked into, and its removal.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace sendora {

// Longest folder path CreateTempFolder makes, so that any path built from it stays within
// the classic 260-character limits.
inline constexpr std::size_t kMaxTempFolderBytes = 247;

// A temporary folder of this run, held for as long as the object lives: its run keeps an
// exclusive flock on the folder itself (LockTempFolder), so another run's leftover sweep can
// tell a live run's folder from one a killed run left behind (and the system's cleaner of
// /tmp skips a locked folder too). The folder and everything in it are removed when the
// object goes, then the lock is let go.
class TempFolder {
  public:
    TempFolder() = default;
    // Takes over `path` and the lock held on it.
    TempFolder(std::string path, platform::UniqueFd lock);
    ~TempFolder() { Remove(); }
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The full path without a trailing '/'; empty text when there is no folder.
    const std::string& Path() const { return m_path; }
    bool Empty() const { return m_path.empty(); }
    // Removes the folder now (see RemoveTempFolder) and lets the lock go; true when nothing
    // is left. Afterwards the object is empty.
    bool Remove();

  private:
    std::string m_path;
    platform::UniqueFd m_lock;
};

// Makes a new, empty folder only this user can enter (mode 0700) under $TMPDIR (when it is
// an absolute path) or /tmp, named "VPK" + the local date and time as an OLE automation date
// ("%f") + a random number ("%d"), and holds it. Missing parents of the temporary folder are
// made too; an existing entry of the new name is a failure (another random number is then
// tried, a few times). Empty when no folder could be made (or the path would not fit).
TempFolder CreateTempFolder();

// The steps of CreateTempFolder with the name's parts given, tried once: makes and holds
// `tempPath` + '/' + FormatTempFolderName(oleDate, randomValue). For tests and for callers
// with their own clock.
TempFolder MakeTempFolder(std::string_view tempPath, double oleDate, int randomValue);

// The lock a run holds on each of its temporary folders, taken without waiting.
enum class FolderLock {
    Taken,        // *lock holds it
    Busy,         // another run (or the system's cleaner) holds it: the folder is in use
    Unsupported,  // the file system cannot lock it (some network file systems); *lock holds
                  // the open folder all the same, and no sweep can ever take it
    NotOurs,      // `path` is not (or no longer) a folder of this user: a link, a file, gone
};
FolderLock LockTempFolder(const std::string& path, platform::UniqueFd* lock);

// The folder's own name: "VPK%f%d" with '.' as the decimal point ("VPK46000.75000041").
std::string FormatTempFolderName(double oleDate, int randomValue);

// `time` in local time as an OLE automation date: days since 30 December 1899 00:00, the
// fraction being the time of day in whole seconds.
double OleDateFromTime(std::time_t time);

// The user's temporary folder without a trailing '/': $TMPDIR when it is an absolute path,
// else /tmp.
std::string GetTempFolderBase();

// Deletes `folder` and everything in it. Does nothing for empty text or a missing entry.
// Never follows a symbolic link: a link inside is removed, its target left alone; when
// `folder` itself is a link, only the link goes. Returns true when nothing is left.
bool RemoveTempFolder(const std::string& folder);

}  // namespace sendora
