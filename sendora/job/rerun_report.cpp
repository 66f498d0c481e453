/*
 * Reads back the JSON that FormatReportJson writes and narrows a new transfer to what did not
 * arrive. ReadRerunReport loads and checks the report and collects the missing file names per
 * queue; KeepOnlyMissing then applies that result to a TransferPlan, which must already hold its
 * send lists. FileSha256 computes a digest in the same form as the report's, so the two can be
 * compared as text. Failures come back as an empty result, with a reason in *problem where there
 * is one.
 */
#include "sendora/job/rerun_report.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/unique_fd.h"
#include "sendora/common/path_functions.h"

namespace sendora {

namespace {

using nlohmann::json;

// A report of a thousand printers is a few megabytes; anything far larger is not one.
constexpr off_t kMaxReportBytes = 64 << 20;

// On false, `text` may hold part of the file, so it is of use only after true.
bool ReadWholeFile(const std::string& path, std::string* text, std::string* problem) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
        *problem = std::strerror(errno);
        return false;
    }
    // Directories, pipes and devices are turned away before any read. The limit, 64 << 20, is
    // 67108864 bytes; a file of exactly that size still passes.
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxReportBytes) {
        *problem = "it is not a report file";
        return false;
    }
    text->clear();
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        // A signal that interrupts the read before any data arrives is no failure; the read is
        // simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *problem = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text->append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file can grow after fstat gave its size.
        if (text->size() > static_cast<std::size_t>(kMaxReportBytes)) {
            *problem = "it is not a report file";
            return false;
        }
    }
}

// Null both when the member is absent and when its type differs, so callers need one test only.
// The pointer leads into `object` and lasts no longer than it does.
const json* Member(const json& object, const char* name, json::value_t type) {
    const auto it = object.find(name);
    if (it == object.end() || it->type() != type) return nullptr;
    return &*it;
}

// Upper-case digits are refused: the digest is compared as text, and FileSha256 writes lower case.
bool IsHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::optional<RerunReport> ReadRerunReport(const std::string& path, std::string* problem) {
    std::string text;
    if (!ReadWholeFile(path, &text, problem)) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value, which the check below
    // catches.
    const json document = json::parse(text, nullptr, false);
    const char* const notAReport = "it is not a JSON report of a transfer (--json)";
    if (document.is_discarded() || !document.is_object()) {
        *problem = notAReport;
        return std::nullopt;
    }
    const json* mode = Member(document, "mode", json::value_t::string);
    const json* printers = Member(document, "printers", json::value_t::array);
    if (mode == nullptr || *mode != "transfer" || printers == nullptr) {
        *problem = notAReport;
        return std::nullopt;
    }
    RerunReport report;
    const json* digest = Member(document, "packageSha256", json::value_t::string);
    if (digest == nullptr || !IsHexDigest(digest->get<std::string>())) {
        *problem = "it records no SHA-256 of its package";
        return std::nullopt;
    }
    report.packageSha256 = digest->get<std::string>();
    // Each lookup runs only if the one before it succeeded, so testing `files` alone covers all
    // three. One malformed printer rejects the whole report; nothing is returned in part.
    for (const json& printer : *printers) {
        const json* queue =
            printer.is_object() ? Member(printer, "queue", json::value_t::string) : nullptr;
        const json* outcome =
            queue != nullptr ? Member(printer, "outcome", json::value_t::string) : nullptr;
        const json* files =
            outcome != nullptr ? Member(printer, "files", json::value_t::array) : nullptr;
        if (files == nullptr) {
            *problem = notAReport;
            return std::nullopt;
        }
        if (*outcome == "delivered" || files->empty()) continue;
        std::set<std::string> missing;
        for (const json& file : *files) {
            const json* name =
                file.is_object() ? Member(file, "name", json::value_t::string) : nullptr;
            const json* fileOutcome =
                name != nullptr ? Member(file, "outcome", json::value_t::string) : nullptr;
            if (fileOutcome == nullptr) {
                *problem = notAReport;
                return std::nullopt;
            }
            if (*fileOutcome != "sent") missing.insert(name->get<std::string>());
        }
        if (!missing.empty()) report.missingFiles[queue->get<std::string>()] = std::move(missing);
    }
    return report;
}

// A printer the report does not name has its list emptied, but its entry stays in the plan. Files
// are matched by name without their folder, since the report records no more than that.
void KeepOnlyMissing(const RerunReport& report, TransferPlan& plan) {
    for (PrinterPlan& entry : plan.printers) {
        const auto missing = report.missingFiles.find(entry.printer->GetPrinterName());
        std::erase_if(entry.sendList, [&](const PrinterFileInfo& file) {
            // This test must come first: it keeps `missing->second` from being read through the
            // end iterator.
            return missing == report.missingFiles.end() ||
                   missing->second.count(GetFileNamePart(file.path)) == 0;
        });
    }
}

// Reads in pieces of 64 KiB, so memory use does not grow with the file. A failure at any point
// gives "", which can never equal the digest of an accepted report, as that has 64 digits.
std::string FileSha256(const std::string& path) {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure.
    if (sodium_init() < 0) return {};
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return {};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // Two digits for each of the 32 bytes and one place for the terminating zero: 65 in all.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace sendora
