/*
 * Turns PWG media names into numbered papers and translates between those papers and a DEVMODE in
 * both directions. PapersOfMedia filters the names and then assigns the numbers; its result is
 * what CupsDefaultDevMode searches for the default media and what CupsChoiceOf searches to get
 * back from a DEVMODE to a media name. Both directions must be given papers built from the same
 * list, because a number or form name means something only within it. Nothing is kept between
 * calls.
 */
#include "platform/cups_media.h"

#include "platform/debug_trace.h"
#include "platform/spooler.h"
#include "platform/utf8.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace platform::detail {
namespace {

// Paper numbers that standard sizes carry everywhere; other sizes get numbers from 256 up.
struct KnownNumber {
    const char* media;
    std::uint16_t number;
};
constexpr KnownNumber kKnownNumbers[] = {
    {"na_letter_8.5x11in", 1}, {"na_legal_8.5x14in", 5}, {"iso_a3_297x420mm", 8},
    {"iso_a4_210x297mm", 9},   {"iso_a5_148x210mm", 11}, {"jis_b5_182x257mm", 13},
};
// A name keeps a terminator in its 64-byte slot.
constexpr std::size_t kPaperNameLimit = kPaperNameBytes - 1;
constexpr std::uint32_t kFirstOwnNumber = 256;
// Slots run from 0 to 32510, so derived numbers run from 256 to 32766 and stay positive in the
// signed 16-bit dmPaperSize.
constexpr std::uint32_t kOwnNumbers = 32767 - kFirstOwnNumber;
static_assert(kMaxCupsPapers < kOwnNumbers, "every paper of a queue finds a free number");

// 32-bit FNV-1a. The cast to unsigned char stops bytes above 0x7F from sign-extending into the
// hash. Paper numbers derive from this value, so changing it would renumber papers in DEVMODEs
// already stored.
std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The name part of a self-describing name "class_name_size", or the standard PPD name of a
// standard size ("A4", "Letter").
std::string PaperName(std::string_view media, const pwg_media_t& known) {
    // These classes skip the PPD name and use the middle part: "custom_label_50x30mm" gives
    // "label". A name with a single underscore, such as "custom_50x30mm", has no middle part and
    // is kept whole.
    const bool custom =
        media.starts_with("custom_") || media.starts_with("om_") || media.starts_with("oe_");
    if (!custom && known.ppd != nullptr && known.ppd[0] != '\0') return known.ppd;
    const auto first = media.find('_');
    const auto last = media.rfind('_');
    std::string_view name = media;
    if (first != std::string_view::npos && last > first) {
        name = media.substr(first + 1, last - first - 1);
    }
    return std::string(name.substr(0, kPaperNameLimit));
}

// Hundredths of a millimetre (as the CUPS media table gives them) to tenths, rounded; none
// for a size a DEVMODE's 16-bit fields cannot carry. The table's own arithmetic wraps for
// absurd names ("custom_x_99999999999x1mm"), so zero and negative sizes are refused too.
std::optional<std::int32_t> Tenths(int hundredths) {
    // Widened before adding 5 so that a huge int cannot overflow. 21590 becomes 2159; 4 becomes 0
    // and is refused, while 5 rounds up to 1.
    const std::int64_t tenths = (static_cast<std::int64_t>(hundredths) + 5) / 10;
    if (tenths < 1 || tenths > kMaxPaperTenths) return std::nullopt;
    return static_cast<std::int32_t>(tenths);
}

void SetText(char (&field)[kFormNameChars], std::string_view text) {
    // Keep a terminator and never split a UTF-8 sequence.
    SetFieldText(field, Utf8Prefix(text, kFormNameChars - 1));
}

}  // namespace

std::vector<CupsPaper> PapersOfMedia(const std::vector<std::string>& media) {
    std::vector<CupsPaper> papers;
    std::set<std::string> seen;
    std::size_t beyondCap = 0;
    std::size_t badSize = 0;
    for (const std::string& name : media) {
        // For a size outside its table, libcups fills a per-thread record that a later lookup may
        // overwrite, so the values are copied out within this iteration.
        const pwg_media_t* known = pwgMediaForPWG(name.c_str());
        if (known == nullptr || !seen.insert(name).second) continue;
        const std::optional<std::int32_t> width = Tenths(known->width);
        const std::optional<std::int32_t> length = Tenths(known->length);
        if (!width || !length) {
            ++badSize;
            continue;
        }
        // Tested after the size check, so unusable media take up no place under the cap. The loop
        // goes on past the cap only to count what is dropped.
        if (papers.size() == kMaxCupsPapers) {
            ++beyondCap;
            continue;
        }
        CupsPaper paper;
        paper.media = name;
        // Zero marks a paper without a number until the numbering pass below.
        paper.number = 0;
        paper.name = PaperName(name, *known);
        paper.width = *width;
        paper.length = *length;
        papers.push_back(std::move(paper));
    }
    if (badSize != 0) {
        DebugTrace("cups: %zu media left out: a size outside 0.1 mm to %d.%d mm", badSize,
                   kMaxPaperTenths / 10, kMaxPaperTenths % 10);
    }
    if (beyondCap != 0) {
        DebugTrace("cups: %zu media left out beyond the first %zu of the queue", beyondCap,
                   kMaxCupsPapers);
    }
    // Numbers in name order, so a clash settles the same way whatever the queue's order.
    std::vector<CupsPaper*> byName;
    // These pointers reach into papers, which must not grow or be reordered from here on. Sorting
    // the pointers leaves the papers themselves in queue order.
    for (CupsPaper& paper : papers) byName.push_back(&paper);
    std::sort(byName.begin(), byName.end(),
              [](const CupsPaper* a, const CupsPaper* b) { return a->media < b->media; });
    std::set<std::uint16_t> taken;
    for (CupsPaper* paper : byName) {
        for (const KnownNumber& entry : kKnownNumbers) {
            if (paper->media == entry.media) paper->number = entry.number;
        }
        // Known numbers lie below 256 and the derived ones start there, so the two groups cannot
        // collide. A paper still at 0 falls through to the hash without 0 being entered as taken.
        if (paper->number != 0 && taken.insert(paper->number).second) continue;
        // At most kMaxCupsPapers of the kOwnNumbers slots are ever taken, so the probe ends.
        std::uint32_t slot = Fnv1a(paper->media) % kOwnNumbers;
        // Linear probing with wrap-around: if two names both hash to slot 32510, the first in name
        // order gets 32766 and the second moves to slot 0, number 256.
        while (!taken.insert(static_cast<std::uint16_t>(kFirstOwnNumber + slot)).second) {
            slot = (slot + 1) % kOwnNumbers;
        }
        paper->number = static_cast<std::uint16_t>(kFirstOwnNumber + slot);
    }
    return papers;
}

std::vector<std::uint8_t> CupsDefaultDevMode(std::string_view queueName,
                                             const std::vector<CupsPaper>& papers,
                                             std::string_view media, int orientation,
                                             const std::vector<std::uint8_t>& privateData) {
    std::vector<std::uint8_t> buffer(kDevModePublicSize + kCupsPrivateSize, 0);
    DevMode devMode = EmptyDevMode();
    devMode.dmSpecVersion = DM_SPECVERSION;
    devMode.dmSize = kDevModePublicSize;
    devMode.dmDriverExtra = kCupsPrivateSize;
    SetText(devMode.dmDeviceName, queueName);
    // The orientation flag is set even when the queue gave none, so an orientation of 0 reads as
    // portrait and CupsChoiceOf returns "3" for it. A 5 comes back as "4".
    devMode.dmFields = DM_ORIENTATION;
    devMode.dmOrientation =
        (orientation == 4 || orientation == 5) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    if (!media.empty()) {
        const auto paper = std::find_if(papers.begin(), papers.end(),
                                        [&](const CupsPaper& p) { return p.media == media; });
        if (paper != papers.end()) {
            // The casts below lose nothing: PapersOfMedia keeps numbers and sizes within 32767.
            devMode.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_FORMNAME;
            devMode.dmPaperSize = static_cast<std::int16_t>(paper->number);
            devMode.dmPaperWidth = static_cast<std::int16_t>(paper->width);
            devMode.dmPaperLength = static_cast<std::int16_t>(paper->length);
            SetText(devMode.dmFormName, paper->name);
        } else if (const pwg_media_t* known = pwgMediaForPWG(std::string(media).c_str())) {
            // Reached, for example, by a default media dropped at the cap. It has no number or
            // form name here, so those two flags stay clear. The view is copied to a string
            // because libcups needs a terminated name.
            const std::optional<std::int32_t> width = Tenths(known->width);
            const std::optional<std::int32_t> length = Tenths(known->length);
            if (width && length) {
                devMode.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
                devMode.dmPaperWidth = static_cast<std::int16_t>(*width);
                devMode.dmPaperLength = static_cast<std::int16_t>(*length);
            }
        }
    }
    WriteDevMode(buffer, devMode);
    // The copy reads exactly kCupsPrivateSize bytes, so a shorter vector would be read past its
    // end; any other length is ignored.
    if (privateData.size() == kCupsPrivateSize) {
        std::memcpy(buffer.data() + kDevModePublicSize, privateData.data(), kCupsPrivateSize);
    }
    return buffer;
}

CupsChoice CupsChoiceOf(const DevMode& devMode, const std::vector<CupsPaper>& papers) {
    CupsChoice choice;
    for (const CupsPaper& paper : papers) {
        // The number is compared unsigned, matching how CupsPaper stores it.
        const bool byNumber = (devMode.dmFields & DM_PAPERSIZE) != 0 &&
                              static_cast<std::uint16_t>(devMode.dmPaperSize) == paper.number;
        // The form name counts only when DM_PAPERSIZE is clear; a number that matches no paper
        // does not fall back to it. Names can repeat ("custom_label_50x30mm" and
        // "custom_label_60x40mm" are both "label"), and then the first in queue order wins.
        const bool byForm = (devMode.dmFields & (DM_PAPERSIZE | DM_FORMNAME)) == DM_FORMNAME &&
                            FieldText(devMode.dmFormName) == paper.name;
        if (byNumber || byForm) {
            choice.media = paper.media;
            break;
        }
    }
    if ((devMode.dmFields & DM_ORIENTATION) != 0) {
        // Any value other than landscape yields "3".
        choice.orientation.assign(1, devMode.dmOrientation == DMORIENT_LANDSCAPE ? '4' : '3');
    }
    return choice;
}

}  // namespace platform::detail
