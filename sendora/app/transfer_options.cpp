/*
 * Scans the arguments once, left to right, and records what the transfer switches say in the given
 * CCmdLineInfo. Nothing is printed or refused here: a bad value only leaves its text in
 * options.error, where a later error replaces an earlier one, and the scan goes on. Arguments that
 * are none of these switches are passed over.
 */
#include "sendora/app/transfer_options.h"

#include <charconv>

#include "sendora/app/cmd_line_info.h"

namespace sendora {

void ParseTransferOptions(const std::vector<std::string>& args, CCmdLineInfo& info) {
    TransferOptions& options = info.m_transfer;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--plan") {
            options.plan = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--transfer") {
            info.m_strOption = "/trn";
            // The next argument is taken as the package even when it looks like a switch:
            // "--transfer --plan" names a package "--plan" and sets no plan.
            info.m_strFileName = hasValue ? args[++i] : std::string();
            // Without a package there is nothing to transfer; the run must not fall back to
            // the interactive start a script cannot answer.
            if (info.m_strFileName.empty()) options.error = "--transfer wants a package";
        } else if (arg == "--parallel") {
            const std::string value = hasValue ? args[++i] : std::string();
            unsigned count = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), count);
            // from_chars stops at the first non-digit, so "4x" yields 4 with `end` short of the
            // text's end, and is refused.
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                count < 1 || count > kMaxParallelPrinters) {
                options.error = "--parallel wants a number of printers from 1 to " +
                                std::to_string(kMaxParallelPrinters);
            } else {
                options.parallel = count;
            }
        }
    }
}

}  // namespace sendora
