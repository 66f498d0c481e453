// Choosing and ordering the printer files for one printer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sendora {

// The files of `files` (in unpack order) whose extension is "vx3" (any case) and whose header
// names the model `productId`: files of kind 3 at the head, in the reverse of their order in
// `files`, the others behind them in their order. A file that cannot be used (not readable,
// header length outside 64..128) is skipped. A printer without a product id, or with one that
// does not fit 16 bits, gets nothing.
std::vector<std::string> BuildSendList(const std::vector<std::string>& files,
                                       std::optional<std::uint32_t> productId);

}  // namespace sendora
