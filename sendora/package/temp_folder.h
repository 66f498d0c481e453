// The private temporary folder a package is unpacked into, and its removal.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace sendora {

// Longest folder path CreateTempFolder makes, so that any path built from it stays within
// the classic 260-character limits.
inline constexpr std::size_t kMaxTempFolderBytes = 247;

// Makes a new, empty folder only this user can enter (mode 0700) under $TMPDIR (when it is
// an absolute path) or /tmp, named "VPK" + the local date and time as an OLE automation date
// ("%f") + a random number ("%d"). Missing parents of the temporary folder are made too; an
// existing entry of the new name is a failure. Returns the full path without a trailing '/',
// or empty text when no folder could be made (or the path would not fit).
std::string CreateTempFolder();

// The steps of CreateTempFolder with the name's parts given: makes `tempPath` + '/' +
// FormatTempFolderName(oleDate, randomValue). For tests and for callers with their own clock.
std::string MakeTempFolder(std::string_view tempPath, double oleDate, int randomValue);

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
