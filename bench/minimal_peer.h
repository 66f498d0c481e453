// The least a printer must do to take a file send: read the command and header, grant fixed
// windows, walk the chunks of each window (optionally appending their data to a file) and
// reply. No state, no checks, no transcript: the ceiling a simulator is held against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bench {

// Serves one send per connection on listenFd until the process is ended.
[[noreturn]] void ServeMinimalPeer(int listenFd, std::uint32_t window,
                                   const std::optional<std::filesystem::path>& storeFile);

}  // namespace bench
