// lumetta-vpk inspect and verify: what each member of a package is to Sendora, and whether
// the package as a whole would be unpacked and trusted.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "exit_status.h"
#include "sendora/package/file_names.h"
#include "sendora/package/package_members.h"
#include "sendora/package/package_unzipper.h"
#include "sendora/package/temp_folder.h"
#include "sendora/signature/signature_policy.h"

namespace vpktool {
namespace {

using sendora::MemberUse;
using sendora::PackageListing;
using sendora::PackageMember;

// `digits` is a minimum width filled with zeros: Hex(0x1A, 4) gives "0x001A", and a larger value
// is not cut. The longest result, eight digits with the prefix, fits the buffer.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// Text from the package or its signature as it may reach a terminal: control characters (an
// escape sequence in a member's name) are written as \xNN, never raw.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // letters would be escaped as control characters. An escape byte comes out as the four
        // characters \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

// Method 0 is the zip format's number for stored data; a method that is neither this nor deflate
// is reported as "other".
const char* CompressionName(const PackageMember& member) {
    if (member.deflated) return "deflated";
    return member.method == 0 ? "stored" : "other";
}

// The member's name without folder and extension, its escape tokens undone: what Sendora
// shows while the file is sent.
std::string DisplayName(const PackageMember& member) {
    // Without a slash, rfind returns npos, and adding 1 wraps to 0, so the whole name is kept.
    std::string base = member.unpackedAs.substr(member.unpackedAs.rfind('/') + 1);
    const std::size_t dot = base.rfind('.');
    // Only the last extension goes: "a.b.VX3" becomes "a.b". Decoding comes after both cuts, so a
    // dot or slash that an escape token stands for is not mistaken for a separator.
    if (dot != std::string::npos) base.resize(dot);
    return sendora::DecodeMemberName(base);
}

// Reads a small file whole; nullopt when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // One byte more than the limit is asked for, so that a file over the limit can be told from
    // one that just fills it. An empty file gives an empty string, not nullopt.
    std::string text(sendora::kMinisignMaxFileBytes + 1, '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got < 0 || static_cast<std::size_t>(got) > sendora::kMinisignMaxFileBytes) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// Lists the package for both commands and reports a failure on stderr. `status` is written only
// when the result is false, so callers can return it as it stands. A package that cannot be opened
// gives 66, any other listing failure 65.
bool ListOrComplain(const std::string& package, bool checkData, PackageListing& listing,
                    int& status) {
    listing = sendora::ListPackageMembers(package, checkData);
    if (listing.status == sendora::UnzipStatus::Ok) return true;
    std::fprintf(stderr, "lumetta-vpk: %s: %s\n", package.c_str(),
                 sendora::UnzipStatusText(listing.status));
    status = listing.status == sendora::UnzipStatus::OpenFailed ? kExitNoInput : kExitBadInput;
    return false;
}

// Names go in without Shown, since the JSON writer escapes control characters itself. The "header"
// key is always present and is null when no header was read, so a consumer need not test for it.
nlohmann::json MemberJson(const PackageMember& m) {
    nlohmann::json member = {{"name", m.name},
                             {"displayName", DisplayName(m)},
                             {"use", sendora::MemberUseName(m.use)},
                             {"reason", m.reason},
                             {"compression", CompressionName(m)},
                             {"size", m.size},
                             {"compressedSize", m.compressedSize},
                             {"crc", Hex(m.crc, 8)},
                             {"checksumHolds", m.checksumHolds}};
    if (m.headerRead) {
        member["header"] = {{"modelId", m.header.modelId()},
                            {"modelIdHex", Hex(m.header.modelId(), 4)},
                            {"kind", m.header.fileKind()},
                            {"headerLength", m.header.headerLength()},
                            {"dataLength", m.header.dataLength()}};
    } else {
        member["header"] = nullptr;
    }
    return member;
}

// The printer file branch uses the header without asking headerRead, so it relies on that use
// being given only to members whose header was read. For other members the header is shown when
// there is one, next to the reason they are not used.
void MemberText(const PackageMember& m, std::ostream& out) {
    out << Shown(m.name) << "\n";
    if (m.use == MemberUse::PrinterFile) {
        // int{} makes the kind and header length print as numbers; a character-sized integer would
        // go to the stream as a character.
        out << "  printer file \"" << Shown(DisplayName(m)) << "\": model "
            << Hex(m.header.modelId(), 4) << ", kind " << int{m.header.fileKind()} << ", header "
            << int{m.header.headerLength()} << " bytes, data " << m.header.dataLength()
            << " bytes\n";
    } else {
        out << "  not used: " << m.reason << "\n";
        if (m.headerRead) {
            out << "  header: model " << Hex(m.header.modelId(), 4) << ", kind "
                << int{m.header.fileKind()} << ", header " << int{m.header.headerLength()}
                << " bytes, data " << m.header.dataLength() << " bytes\n";
        }
    }
    if (m.use != MemberUse::Folder) {
        out << "  " << CompressionName(m) << ", " << m.size << " bytes (" << m.compressedSize
            << " in the package), checksum " << Hex(m.crc, 8)
            << (m.checksumHolds ? " holds\n" : " does NOT hold\n");
    }
}

}  // namespace

// Reports without judging: a checksum that fails is printed, yet the status stays 0. Only a
// package that cannot be listed gives another one.
int InspectPackage(const std::string& package, bool json, std::ostream& out) {
    PackageListing listing;
    int status = kExitOk;
    if (!ListOrComplain(package, true, listing, status)) return status;

    std::size_t printerFiles = 0;
    for (const PackageMember& m : listing.members) {
        if (m.use == MemberUse::PrinterFile) ++printerFiles;
    }
    // The signature as written; whether it holds is verify's question.
    const std::string signaturePath = sendora::SignaturePathFor(package);
    // Three states follow from these variables: no signature text, text that does not parse, with
    // the cause in `why`, and a parsed signature. Both output forms tell them apart.
    std::optional<sendora::MinisignSignature> signature;
    std::string why;
    const std::optional<std::string> signatureText = ReadText(signaturePath);
    if (signatureText) signature = sendora::ParseMinisignSignature(*signatureText, why);

    if (json) {
        nlohmann::json document = {{"package", package}, {"printerFiles", printerFiles}};
        // Set explicitly so that a package without members gives [] and not null.
        document["members"] = nlohmann::json::array();
        for (const PackageMember& m : listing.members) document["members"].push_back(MemberJson(m));
        if (!signatureText) {
            document["signature"] = nullptr;
        } else {
            // All five keys are written whether or not the signature parsed; those that do not
            // apply hold an empty string.
            document["signature"] = {
                {"file", signaturePath},
                {"wellFormed", signature.has_value()},
                {"problem", signature ? std::string() : why},
                {"keyId", signature ? sendora::MinisignKeyIdText(signature->keyId) : std::string()},
                {"trustedComment", signature ? signature->trustedComment : std::string()}};
        }
        // A member name can hold bytes that are not valid UTF-8, on which dump throws by default.
        // With `replace` they become U+FFFD and the document is still written.
        out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    out << package << ": " << listing.members.size()
        << (listing.members.size() == 1 ? " member, " : " members, ") << printerFiles
        << (printerFiles == 1 ? " printer file\n" : " printer files\n");
    if (!signatureText) {
        out << "signature: none\n";
    } else if (!signature) {
        out << "signature: " << signaturePath << " is damaged: " << why << "\n";
    } else {
        out << "signature: " << signaturePath << ", key "
            << sendora::MinisignKeyIdText(signature->keyId)
            << ", trusted comment: " << Shown(signature->trustedComment)
            << " (not verified here)\n";
    }
    for (const PackageMember& m : listing.members) MemberText(m, out);
    return kExitOk;
}

// Runs all checks even after one has failed, collecting the result in `holds`, so one run names
// every problem. Only an unlistable package or an unusable --key file ends it early, without the
// closing verdict line.
int VerifyPackage(const std::string& package, const std::vector<std::string>& keys,
                  std::ostream& out) {
    PackageListing listing;
    int status = kExitOk;
    if (!ListOrComplain(package, true, listing, status)) return status;

    bool holds = true;
    std::size_t printerFiles = 0;
    for (const PackageMember& m : listing.members) {
        // Separate from the header test below, so one member can get two FAIL lines.
        if (!m.checksumHolds) {
            out << "FAIL " << Shown(m.name) << ": its data does not match its checksum\n";
            holds = false;
        }
        if (m.use == MemberUse::PrinterFile) ++printerFiles;
        // A bad header fails the package, but a member in a folder or with another extension gets
        // only a note. A package with one good printer file and a readme.txt therefore still
        // passes, while the readme alone fails at the count below.
        if (m.use == MemberUse::BadHeader) {
            out << "FAIL " << Shown(m.name) << ": " << m.reason << "\n";
            holds = false;
        } else if (m.use == MemberUse::InFolder || m.use == MemberUse::OtherExtension) {
            out << "note " << Shown(m.name) << ": not used: " << m.reason << "\n";
        }
    }
    if (printerFiles == 0) {
        out << "FAIL the package holds no printer file Sendora would send\n";
        holds = false;
    }
    // The unpacking's own rules (names, links, encryption, limits), by unpacking it once.
    {
        const sendora::TempFolder folder = sendora::CreateTempFolder();  // removed with it
        sendora::PackageUnzipper unzipper;
        // Required by the call but not looked at afterwards; only success or failure counts.
        std::vector<std::string> files;
        if (!unzipper.UnzipPackage(package, files, folder.Path())) {
            out << "FAIL unpacking: " << sendora::UnzipStatusText(unzipper.LastStatus()) << "\n";
            holds = false;
        }
    }

    std::vector<std::string> leftOut;
    // Installed keys that could not be used are reported as notes and do not fail the package by
    // themselves.
    sendora::SignaturePolicy policy = sendora::LoadSignaturePolicy(&leftOut);
    for (const std::string& line : leftOut) out << "note trusted key left out: " << line << "\n";
    for (const std::string& path : keys) {
        std::string why;
        const std::optional<std::string> text = ReadText(path);
        // `why` is filled only by the parser, so a file that could not be read gets its own
        // message below.
        std::optional<sendora::MinisignPublicKey> key =
            text ? sendora::ParseMinisignPublicKey(*text, why) : std::nullopt;
        if (!key) {
            std::fprintf(stderr, "lumetta-vpk: %s: %s\n", path.c_str(),
                         text ? why.c_str() : "cannot be read");
            return kExitNoInput;
        }
        policy.keys.push_back(std::move(*key));
    }
    // A signature that is there must hold, by a key given or installed.
    policy.required = policy.required || !keys.empty();
    // Keys from --key were added to the installed ones, and giving one turns `required` on even
    // where the installed policy leaves it off.
    const sendora::SignatureVerdict verdict = sendora::CheckPackageSignature(package, policy);
    switch (verdict.state) {
        case sendora::SignatureState::Good:
            out << "ok   signature: " << verdict.cause
                << "; trusted comment: " << Shown(verdict.trustedComment) << "\n";
            break;
        case sendora::SignatureState::Unsigned:
            out << "note no signature; none is required here\n";
            break;
        // Any state other than Good and Unsigned fails, including one added to the enum later.
        default:
            out << "FAIL signature: " << verdict.cause << "\n";
            holds = false;
            break;
    }
    out << (holds ? "ok   " : "FAIL ") << package << "\n";
    return holds ? kExitOk : kExitDoesNotHold;
}

}  // namespace vpktool
