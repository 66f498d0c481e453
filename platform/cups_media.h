// How a CUPS queue's media look through the spooler interface: papers with numbers, names
// and sizes, and the default DEVMODE built from the queue's default media and orientation.
// Internal to the CUPS back end; pure functions, so they are tested without a server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devmode.h"

namespace platform::detail {

struct CupsPaper {
    std::string media;       // the PWG media name CUPS uses ("iso_a4_210x297mm")
    std::uint16_t number;    // the paper number (DC_PAPERS, dmPaperSize)
    std::string name;        // the paper name (DC_PAPERNAMES), at most 64 bytes
    std::int32_t width = 0;  // tenths of a millimetre
    std::int32_t length = 0;
};

// The size private to the driver that every CUPS queue's DEVMODE carries: room for the two
// words the printers code reads (offsets 2 and 8), zero unless the user stored other bytes.
inline constexpr std::uint16_t kCupsPrivateSize = 16;

// The most papers one CUPS queue offers, as the described spooler allows a driver: the first
// kMaxCupsPapers distinct usable media of the queue's list count, the rest are left out (the
// debug trace says how many).
inline constexpr std::size_t kMaxCupsPapers = 1024;
// The largest width or length a paper may have, in tenths of a millimetre: what a DEVMODE's
// 16-bit size fields hold.
inline constexpr int kMaxPaperTenths = 32767;

// The papers of a list of PWG media names, in the queue's order, each name once; names that
// are not PWG media names, and sizes of zero or beyond kMaxPaperTenths, are left out. A
// paper's number depends on its media name only (a few standard sizes keep their well-known
// numbers, every other name a number from 256 up derived from the name), so it stays the same
// from run to run; the rare clash of two names of one queue is settled in name order, which
// does not depend on the queue's order either.
std::vector<CupsPaper> PapersOfMedia(const std::vector<std::string>& media);

// The queue's default DEVMODE (156 bytes + kCupsPrivateSize). `media` is the default media
// name (empty: none), `orientation` the IPP orientation-requested value (4 and 5 are
// landscape; 0: none). A media among `papers` sets paper number, size and form name; another
// media known by its size sets width and length only (so the family's paper repair runs);
// `privateData` of exactly kCupsPrivateSize bytes becomes the private part.
std::vector<std::uint8_t> CupsDefaultDevMode(std::string_view queueName,
                                             const std::vector<CupsPaper>& papers,
                                             std::string_view media, int orientation,
                                             const std::vector<std::uint8_t>& privateData);

// What a DEVMODE asks for, as CUPS options: the media name of its paper (by number when
// DM_PAPERSIZE is set, else by form name), and orientation-requested 3 or 4 when
// DM_ORIENTATION is set. Empty members when the DEVMODE does not say.
struct CupsChoice {
    std::string media;
    std::string orientation;
};
CupsChoice CupsChoiceOf(const DevMode& devMode, const std::vector<CupsPaper>& papers);

}  // namespace platform::detail
