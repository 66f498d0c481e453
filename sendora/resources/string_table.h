// The program's texts in English and Japanese, keyed by their string ids.
//
// The language follows the locale the way gettext does: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty decides; a value beginning with "ja" chooses Japanese,
// anything else English. Every function here may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sendora {

enum class Language { English, Japanese };

// String ids of the message texts.
namespace ids {
inline constexpr unsigned kIniTextTooLong = 101;  // custom INI text over its limit
// Entry 10000 (special-tape suffix) is absent on purpose: callers fall back to "(Special Tape)".
inline constexpr unsigned kSpecialTapeSuffix = 10000;
inline constexpr unsigned kPackageNotFound = 10001;  // main dialog
inline constexpr unsigned kConfirmTransfer = 10002;  // "%s": package file name
inline constexpr unsigned kNotAPackage = 10003;      // "%s": package file name
inline constexpr unsigned kFilterPackages = 10004;   // file dialog filter, '|'-separated
inline constexpr unsigned kFilterAllFiles = 10005;   // file dialog filter, '|'-separated
inline constexpr unsigned kTransferFailed = 10007;
inline constexpr unsigned kTransferCancelled = 10008;  // main dialog
inline constexpr unsigned kTransferDone = 10009;
inline constexpr unsigned kPrinterIdError = 10014;
inline constexpr unsigned kNoPrinter = 10027;
inline constexpr unsigned kCompanyName =
    10029;  // the profile's registry key; same in all languages
inline constexpr unsigned kTransferring = 10032;  // "%s": display name of the file being sent
inline constexpr unsigned kPackageProblem = 10033;
inline constexpr unsigned kPackageNotFoundShort = 10100;    // simple dialog and /trn
inline constexpr unsigned kTransferCancelledShort = 10101;  // simple dialog and /trn
// Texts of our own, beyond the classic table.
inline constexpr unsigned kTransferAlreadyRunning = 20001;  // a second unattended run
inline constexpr unsigned kNoDisplay = 20002;  // "%s": " (why)" or empty; dialog without display
// What each printer that did not receive its files met (see printer_outcome.h).
inline constexpr unsigned kUndeliveredPrinters = 20100;  // dialog: "%s": one line per printer
inline constexpr unsigned kUndeliveredLine = 20101;      // console: "%s" queue, "%s" cause
inline constexpr unsigned kCausePortRefused = 20102;
inline constexpr unsigned kCauseNotRawPort = 20103;
inline constexpr unsigned kCauseUnplugged = 20104;
inline constexpr unsigned kCauseBusy = 20105;
inline constexpr unsigned kCauseNoPermission = 20106;
inline constexpr unsigned kCauseNoQueue = 20107;
inline constexpr unsigned kCausePortFailed = 20108;
inline constexpr unsigned kCauseNoStatusReply = 20109;
inline constexpr unsigned kCauseOtherModel = 20110;
inline constexpr unsigned kCauseFileRefused = 20111;     // "%s" file name, "%s" driver result
inline constexpr unsigned kCauseFileUnreadable = 20112;  // "%s" file name
inline constexpr unsigned kCauseCancelled = 20113;       // "%s" files stored
inline constexpr unsigned kCauseNotTried = 20114;
inline constexpr unsigned kCauseNoDriver = 20115;
// Retrying a printer, and re-running what an earlier run's report says failed.
inline constexpr unsigned kRetrying = 20600;  // "%s" queue, seconds, attempt, attempts, cause
inline constexpr unsigned kCauseConnectionLost = 20601;
inline constexpr unsigned kCauseTimedOut = 20602;
inline constexpr unsigned kCauseDeadlinePassed = 20603;
inline constexpr unsigned kReportOfOtherPackage = 20604;  // "%s" report, its digest, ours
inline constexpr unsigned kReportUnusable = 20605;        // "%s" report, "%s" why
inline constexpr unsigned kReportNothingFailed = 20606;   // "%s" report
inline constexpr unsigned kBadRetryCount = 20607;         // "%s": the largest count
inline constexpr unsigned kBadRetryWait = 20608;
inline constexpr unsigned kBadDeadline = 20609;
inline constexpr unsigned kOnlyFailedNeedsReport = 20610;
inline constexpr unsigned kCauseMaxFailures = 20611;
inline constexpr unsigned kBadMaxFailures = 20612;  // "%s": the largest count
// Why no printer is usable, and the cause of a package that cannot be used.
inline constexpr unsigned kLeftOutQueue = 20200;  // "%s": queue name, "%s": its reason
inline constexpr unsigned kQueueHidden = 20201;
inline constexpr unsigned kQueueOffline = 20202;
inline constexpr unsigned kQueueExcludedName = 20203;
inline constexpr unsigned kQueueCannotOpen = 20204;
inline constexpr unsigned kQueueDriverNotRegistered = 20205;  // "%s": driver name
inline constexpr unsigned kQueueNotListed = 20206;
inline constexpr unsigned kQueueMonitorHoldsPort = 20207;
inline constexpr unsigned kQueueNotRawPort = 20208;  // "%s": port name
inline constexpr unsigned kNoQueue = 20209;
inline constexpr unsigned kSpoolerFailed = 20210;      // "%s": the spooler's cause
inline constexpr unsigned kSystemRootMissing = 20211;  // "%s": its path
// "%s": model ids of the files, then of the printers
inline constexpr unsigned kNoFileMatches = 20212;
inline constexpr unsigned kNoPrinterFiles = 20213;
inline constexpr unsigned kPackageCause = 20214;   // "%s": its path, "%s": the cause
inline constexpr unsigned kNoTempFolder = 20215;   // "%s": the temporary folder's base
inline constexpr unsigned kNoSpoolerFile = 20216;  // "%s": the path of spooler.json
// Why a package cannot be unpacked, for the console line before message 10033.
inline constexpr unsigned kCannotUnpackInto = 20217;  // "%s": the folder, "%s": the cause
inline constexpr unsigned kUnzipOpenFailed = 20218;
inline constexpr unsigned kUnzipNotAnArchive = 20219;
inline constexpr unsigned kUnzipUnsafeEntry = 20220;
inline constexpr unsigned kUnzipEncrypted = 20221;
inline constexpr unsigned kUnzipTooLarge = 20222;
inline constexpr unsigned kUnzipCorruptEntry = 20223;
inline constexpr unsigned kUnzipWriteFailed = 20224;
inline constexpr unsigned kUnzipNoSpace = 20225;
inline constexpr unsigned kUnzipStopped = 20226;
// A printer's row while several are served side by side: how it stands.
inline constexpr unsigned kRowWaiting = 20301;
inline constexpr unsigned kRowDelivered = 20302;
inline constexpr unsigned kRowNotDelivered = 20303;
inline constexpr unsigned kRowNotTried = 20304;
// A package refused for its signature: "%s" the package's file name, "%s" one of the reasons.
inline constexpr unsigned kSignatureRefused = 20900;
inline constexpr unsigned kSignatureMissing = 20901;
inline constexpr unsigned kSignatureUnknownKey = 20902;
inline constexpr unsigned kSignatureBad = 20903;
inline constexpr unsigned kSignatureDamaged = 20904;
// The console's line about a package's signature; "%s" the package's file name first.
inline constexpr unsigned kSignatureNotChecked = 20905;  // "%s" key id
inline constexpr unsigned kRefusedUnsigned = 20906;      // "%s" the signature file looked for
inline constexpr unsigned kRefusedUnknownKey = 20907;    // "%s" key id
inline constexpr unsigned kRefusedBadSignature = 20908;  // "%s" key id
inline constexpr unsigned kRefusedDamaged = 20909;       // "%s" signature file, "%s" problem
inline constexpr unsigned kRefusedChanged = 20910;
// "%s" the first member not used and why, "%s" how many are not used.
inline constexpr unsigned kMembersNotUsed = 20911;
// The command line's usage errors ("%s": the option as typed) and the root refusal.
inline constexpr unsigned kUnknownOption = 20400;
inline constexpr unsigned kAmbiguousOption = 20401;
inline constexpr unsigned kOptionTakesNoValue = 20402;
inline constexpr unsigned kBadParallelCount = 20403;  // "%s": the largest count
inline constexpr unsigned kTransferNeedsPackage = 20404;
inline constexpr unsigned kTransferOptionAlone = 20405;
inline constexpr unsigned kRefusedRoot = 20406;  // only where the caller waits for a report
inline constexpr unsigned kAppName = 57344;      // "Lumetta Sendora": caption of every message box
}  // namespace ids

// The text of `id` in the current language; empty text when the table has no such id.
std::string LoadString(unsigned id);
std::string LoadString(unsigned id, Language language);

// The text of a dialog template's control in the current language, keyed
// "<template>.<control id>" ("2000.2001"), "<template>.caption" or, for a label without an id,
// "<template>.<name>" ("2000.file_label"). Empty text when there is no such key.
std::string LoadDialogText(std::string_view key);
std::string LoadDialogText(std::string_view key, Language language);

// The language in use: the forced one if any, else the one the locale chooses.
Language CurrentLanguage();

// The language a locale value such as "ja_JP.UTF-8" or "C" chooses.
Language LanguageFromLocaleName(std::string_view localeName);

// Test hook: forces a language for every later lookup; std::nullopt follows the locale again.
void ForceLanguage(std::optional<Language> language);

}  // namespace sendora
