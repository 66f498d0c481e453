#include "sendora/app/exit_status.h"

#include <array>

namespace sendora {
namespace {

constexpr std::array kTable = {
    ExitStatusEntry{0, "success", true},
    ExitStatusEntry{1, "no usable printer of the family (or no file for any)", false},
    ExitStatusEntry{2, "cancelled, also by SIGINT, SIGTERM or SIGHUP", true},
    ExitStatusEntry{3, "the package was not found", false},
    ExitStatusEntry{4, "the package cannot be unpacked", false},
    ExitStatusEntry{5, "not a package", false},
    ExitStatusEntry{6, "delivered to some printers but not to all", false},
    ExitStatusEntry{7, "the transfer failed", false},
    ExitStatusEntry{8, "no display for a dialog", true},
    ExitStatusEntry{9, "the instance lock cannot be made", true},
    ExitStatusEntry{10, "another transfer is running", false},
    ExitStatusEntry{11, "refused to run as root", true},
    ExitStatusEntry{12, "signature missing or not trusted", false},
    ExitStatusEntry{
        13, "stopped early: --max-failures printers had failed, the printers left were not tried",
        false},
    ExitStatusEntry{
        64,
        "usage error: an unknown option, a missing or bad value, or an --only-failed report "
        "that cannot be used",
        true},
};

}  // namespace

std::span<const ExitStatusEntry> ExitStatusTable() {
    return kTable;
}

}  // namespace sendora
