// Every exit status the program can end with, in one table: the usage text is made from it,
// and a test holds the manual page and the README to it.
#pragma once

#include <span>
#include <string_view>

namespace sendora {

struct ExitStatusEntry {
    int status;
    std::string_view meaning;  // lower case, no full stop: "package not found"
    bool dialogRun;            // a dialog run (no transfer switch) can end with it too
};

// In ascending order of status.
std::span<const ExitStatusEntry> ExitStatusTable();

}  // namespace sendora
