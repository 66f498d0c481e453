/*
 * Runs one printer command from start to finish and returns the process exit status. RunCommand
 * opens the printer, then hands a Context around the parsed options to the function for the
 * command. The TR calls take no handle, so Open has to succeed before them. Status and Send first
 * go through ReadStatus to check what answered; Get and Delete find their file through FindEntry,
 * which searches the list that ReadList fetches. Transfers report through two shared globals, set
 * by StartProgress and cleared by EndProgress. Results go to stdout, failures and progress to
 * stderr.
 */
#include "commands.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "printer_file.h"
#include "result_text.h"
#include "tessaly/tessaly.h"

namespace tessalycli {
namespace {

// Default timeouts in milliseconds, used when options.timeoutMs is not set; 1200000 ms is 20
// minutes.
constexpr uint32_t kStatusMs = 1000;
constexpr uint32_t kShortCommandMs = 5000;
constexpr uint32_t kTransferMs = 1200000;  // what the program itself allows a transfer
constexpr size_t kEntryLength = 64;

// Holds a reference, not a copy, so the options must outlive the Context and the pointer from
// Printer(). A timeout that was given, even 0, replaces the fallback of every call.
struct Context {
    const CliOptions& options;
    uint32_t Timeout(uint32_t fallback) const { return options.timeoutMs.value_or(fallback); }
    const char* Printer() const { return options.printer.c_str(); }
};

// Prints the printer, the failed step and the text for the result, then returns the result
// unchanged, so callers can return it directly as the exit status.
int Fail(const Context& context, const std::string& what, int32_t result) {
    std::fprintf(stderr, "tessaly-cli: %s: %s: %s\n", context.Printer(), what.c_str(),
                 ResultText(result));
    return result;
}

// Little-endian, independent of the host's byte order: the bytes 00 10 00 00 give 0x1000, or 4096.
// The casts come before the shifts so that a high top byte is not shifted into a signed int's sign
// bit.
uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Separates bytes with one space and puts none in front: 0x81, 0x20 becomes "81 20". The four
// chars of digits just hold a space, two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Globals because the progress callback receives only a percentage, with no pointer to a Context.
bool g_showProgress = false;
uint32_t g_lastPercent = 101;

// Driver callback during a transfer. It redraws one line with a carriage return, and only when the
// percentage differs from the last one drawn. It returns 1 whether or not anything was shown.
int32_t ShowProgress(uint32_t percent) {
    if (g_showProgress && percent != g_lastPercent) {
        std::fprintf(stderr, "\r%3" PRIu32 " %%", percent);
        std::fflush(stderr);
        g_lastPercent = percent;
    }
    return 1;
}

// Progress is shown only on a terminal, so a redirected stderr gets no carriage returns. Resetting
// to 101, which no percentage from 0 to 100 equals, makes the first report of each transfer
// appear, even 0.
void StartProgress(const Context& context) {
    g_showProgress = !context.options.quiet && ::isatty(STDERR_FILENO) != 0;
    g_lastPercent = 101;
}

// Six spaces cover the five columns of "100 %". Called before the result is examined, so an error
// message starts on a cleared line.
void EndProgress() {
    if (g_showProgress) std::fputs("\r      \r", stderr);
    g_showProgress = false;
}

int Open(const Context& context) {
    uint8_t portInfo[10] = {};
    const int32_t result = TRInitPrinter(context.Printer(), portInfo);
    if (result != TR_OK) return Fail(context, "cannot open the printer", result);
    return kExitOk;
}

// Reads the status; checks that a printer of the family answered.
int ReadStatus(const Context& context, StatusReply* reply) {
    const int32_t result = TRGetStatus(reply, context.Timeout(kStatusMs));
    if (result != TR_OK) return Fail(context, "status", result);
    // A reply that arrives but differs in any of these three bytes gets its own exit status and a
    // dump of the raw bytes, apart from the driver's errors.
    if (reply->replyType != 0x81 || reply->replyLength != 0x20 || reply->makerCode != 0x56) {
        std::fprintf(stderr,
                     "tessaly-cli: %s: the status reply is not from a printer of the family: "
                     "%s\n",
                     context.Printer(), Hex(&reply->replyType, TR_STATUS_REPLY_SIZE).c_str());
        return kExitNotThatPrinter;
    }
    return kExitOk;
}

int Status(const Context& context) {
    StatusReply reply{};
    const int status = ReadStatus(context, &reply);
    if (status != kExitOk) return status;
    std::printf("Printer:      %s\n", context.Printer());
    std::printf("Product id:   0x%04x\n", TRStatusProductId(&reply));
    std::printf("Window size:  %" PRIu32 " bytes\n", TRStatusWindowSize(&reply));
    std::printf("Accepted:     %s (ackFlag %u)\n", reply.ackFlag == 1 ? "yes" : "no",
                reply.ackFlag);
    std::printf("Reply:        %s\n", Hex(&reply.replyType, TR_STATUS_REPLY_SIZE).c_str());
    return kExitOk;
}

// Sends the operands in order and stops at the first failure; files sent before it stay sent. The
// model is read once, before the loop, and compared with each file.
int Send(const Context& context) {
    StatusReply status{};
    const int checked = ReadStatus(context, &status);
    if (checked != kExitOk) return checked;
    const uint16_t productId = TRStatusProductId(&status);
    for (const auto& path : context.options.operands) {
        PrinterFile file;
        const auto error = ReadPrinterFile(path, &file);
        if (error != PrinterFileError::None) {
            std::fprintf(stderr, "tessaly-cli: %s %s\n", path.c_str(),
                         PrinterFileErrorText(error).c_str());
            return error == PrinterFileError::CannotRead ? kExitNoInput : kExitBadFile;
        }
        if (file.modelId != productId && !context.options.force) {
            std::fprintf(stderr,
                         "tessaly-cli: %s is made for model 0x%04x, but %s is model 0x%04x "
                         "(--force sends it anyway)\n",
                         path.c_str(), file.modelId, context.Printer(), productId);
            return kExitBadFile;
        }
        // Lossless: ReadPrinterFile accepts data lengths only from 1 to the largest int32_t.
        const uint32_t size = static_cast<uint32_t>(file.data.size());
        StatusReply reply{};
        StartProgress(context);
        const int32_t result = TRSendFileEx(
            file.header.data(), static_cast<uint32_t>(file.header.size()), file.data.data(), &size,
            &reply, context.Timeout(kTransferMs), ShowProgress);
        EndProgress();
        if (result != TR_OK) return Fail(context, "sending " + path, result);
        std::printf("sent %s (%zu header and %" PRIu32 " data bytes)\n", path.c_str(),
                    file.header.size(), size);
    }
    return kExitOk;
}

// The printer's list of 64-byte entries.
int ReadList(const Context& context, std::vector<std::vector<uint8_t>>* entries) {
    // Two calls: the first, with a null buffer, asks only for the count and succeeds with
    // TR_COUNT_READY instead of TR_OK. The second fills a buffer sized from that count.
    uint32_t count = 0;
    int32_t result = TRGetFileList(nullptr, &count, context.Timeout(kShortCommandMs));
    if (result != TR_COUNT_READY) return Fail(context, "file list", result);
    // Keeping 16 bits limits the buffer to 65535 * 64 = 4194240 bytes, whatever count comes back.
    count &= 0xFFFF;
    std::vector<uint8_t> all(count * kEntryLength);
    // An empty list is a success with no entries, and the second call is skipped.
    if (count != 0) {
        result = TRGetFileList(all.data(), &count, context.Timeout(kShortCommandMs));
        if (result != TR_OK) return Fail(context, "file list", result);
    }
    entries->clear();
    for (size_t i = 0; i < count; ++i) {
        entries->emplace_back(all.begin() + static_cast<long>(i * kEntryLength),
                              all.begin() + static_cast<long>((i + 1) * kEntryLength));
    }
    return kExitOk;
}

int List(const Context& context) {
    std::vector<std::vector<uint8_t>> entries;
    const int status = ReadList(context, &entries);
    if (status != kExitOk) return status;
    std::printf("%-5s %-7s %-5s %-7s %12s %12s\n", "Slot", "Model", "Kind", "Header", "Data",
                "Stored");
    // Offsets within an entry: slot at 0, model at 2 and 3 (34 12 prints as 0x1234), header length
    // at 5, kind at 7, stored size at 8 to 11, data length at 16 to 19.
    for (const auto& entry : entries) {
        std::printf("%-5u 0x%04x  %-5u %-7u %12" PRIu32 " %12" PRIu32 "\n", entry[0],
                    entry[2] | (entry[3] << 8), entry[7], entry[5], Le32(&entry[16]),
                    Le32(&entry[8]));
    }
    std::printf("%zu file%s\n", entries.size(), entries.size() == 1 ? "" : "s");
    return kExitOk;
}

std::optional<uint8_t> ParseSlot(const std::string& text) {
    // Three characters at most keep the value at 999 or below, so it cannot overflow before the
    // range check. "007" gives 7; "0", "256" and "+5" are refused.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 255) return std::nullopt;
    return static_cast<uint8_t>(value);
}

// The list entry of the file in the slot named by the first operand.
int FindEntry(const Context& context, std::vector<uint8_t>* found) {
    // Parsed before the list is requested, so a bad slot costs no exchange for it. The caller must
    // have at least one operand.
    const auto slot = ParseSlot(context.options.operands[0]);
    if (!slot) {
        std::fprintf(stderr, "tessaly-cli: bad slot: %s (a number from 1 to 255)\n",
                     context.options.operands[0].c_str());
        return kExitUsage;
    }
    std::vector<std::vector<uint8_t>> entries;
    const int status = ReadList(context, &entries);
    if (status != kExitOk) return status;
    for (auto& entry : entries) {
        if (entry[0] == *slot) {
            *found = std::move(entry);
            return kExitOk;
        }
    }
    std::fprintf(stderr, "tessaly-cli: %s: no file in slot %u\n", context.Printer(), *slot);
    return kExitNoSuchFile;
}

int Get(const Context& context) {
    const std::filesystem::path target = context.options.operands[1];
    std::error_code code;
    // Checked before the list or the file is requested. The error_code overload does not throw; if
    // the check itself fails, the command goes on as if the target did not exist.
    if (!context.options.force && std::filesystem::exists(target, code)) {
        std::fprintf(stderr, "tessaly-cli: %s exists (--force overwrites it)\n", target.c_str());
        return kExitCannotWrite;
    }
    std::vector<uint8_t> entry;
    const int status = FindEntry(context, &entry);
    if (status != kExitOk) return status;
    uint32_t size = Le32(&entry[8]);
    // A stored size of 0 falls back to header plus data length: 64 and 1000 give 1064. If that is
    // 0 too, there is nothing to receive.
    if (size == 0) size = entry[5] + Le32(&entry[16]);
    if (size == 0) {
        std::fprintf(stderr, "tessaly-cli: %s: the file in slot %u is empty\n", context.Printer(),
                     entry[0]);
        return kExitNoSuchFile;
    }
    // The size is the printer's word: bounded before anything is allocated, and the storage is
    // not zero-filled, so only what actually arrives takes memory.
    if (size > context.options.maxBytes) {
        std::fprintf(stderr,
                     "tessaly-cli: %s: the file in slot %u is listed with %" PRIu32
                     " bytes, more than %" PRIu32 " (--max-bytes)\n",
                     context.Printer(), entry[0], size, context.options.maxBytes);
        return kExitTooLarge;
    }
    const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    StatusReply reply{};
    StartProgress(context);
    // The driver gets the size by pointer, and the value it holds after the call is what is
    // written and reported.
    const int32_t result = TRReceiveFile(entry.data(), bytes.get(), &size, &reply,
                                         context.Timeout(kTransferMs), ShowProgress);
    EndProgress();
    if (result != TR_OK) return Fail(context, "receiving slot " + std::to_string(entry[0]), result);

    // Written beside the target and renamed, so a failed write leaves no half file.
    auto temporary = target;
    temporary += ".part";
    {
        // The inner block closes the stream before the rename. A failed open also ends at the !out
        // test below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.get()), static_cast<std::streamsize>(size));
        // Pushes buffered bytes out now, so that a late write error, such as a full disk, shows in
        // the stream's state.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, code);
            std::fprintf(stderr, "tessaly-cli: cannot write %s\n", target.c_str());
            return kExitCannotWrite;
        }
    }
    // The temporary name is in the target's directory, so the rename stays within one directory;
    // on POSIX it replaces an existing target.
    std::filesystem::rename(temporary, target, code);
    if (code) {
        std::filesystem::remove(temporary, code);
        std::fprintf(stderr, "tessaly-cli: cannot write %s\n", target.c_str());
        return kExitCannotWrite;
    }
    std::printf("received slot %u into %s (%" PRIu32 " bytes)\n", entry[0], target.c_str(), size);
    return kExitOk;
}

// The driver is given the whole list entry, not just the slot number, so the list is fetched
// first.
int Delete(const Context& context) {
    std::vector<uint8_t> entry;
    const int status = FindEntry(context, &entry);
    if (status != kExitOk) return status;
    const int32_t result = TRDeleteFile(entry.data(), context.Timeout(kShortCommandMs));
    if (result != TR_OK) return Fail(context, "deleting slot " + std::to_string(entry[0]), result);
    std::printf("deleted slot %u\n", entry[0]);
    return kExitOk;
}

int Mode(const Context& context) {
    const int32_t result = TRCmdModeChange(context.Timeout(kShortCommandMs));
    if (result != TR_OK) return Fail(context, "mode change", result);
    std::printf("mode changed\n");
    return kExitOk;
}

int Restart(const Context& context) {
    const int32_t result = TRCmdReStart(context.Timeout(kShortCommandMs));
    if (result != TR_OK) return Fail(context, "restart", result);
    std::printf("restart sent\n");
    return kExitOk;
}

}  // namespace

// Restart takes whatever name matches no test above it, so a new command needs its own test before
// that line.
int RunCommand(const CliOptions& options) {
    const Context context{options};
    const int opened = Open(context);
    if (opened != kExitOk) return opened;
    const std::string& command = options.command;
    if (command == "status") return Status(context);
    if (command == "send") return Send(context);
    if (command == "list") return List(context);
    if (command == "get") return Get(context);
    if (command == "delete") return Delete(context);
    if (command == "mode") return Mode(context);
    return Restart(context);
}

}  // namespace tessalycli
