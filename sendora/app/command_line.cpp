#include "sendora/app/command_line.h"

#include <getopt.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/ascii.h"
#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"

namespace sendora {
namespace {

// Long options have values above any character, so an error's optopt tells a long option
// from a short one.
enum OptionId : int {
    kOptOperand = 1,  // what getopt_long gives for a plain argument in "-" mode
    kOptShortHelp = 'h',
    kOptHelp = 256,
    kOptVersion,
    kOptTransfer,
    kOptPlan,
    kOptJson,
    kOptParallel,
    kOptRetry,
    kOptRetryWait,
    kOptDeadline,
    kOptOnlyFailed,
    kOptMaxFailures,
};

// Hidden options (not in the usage text) may be added here too.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {"transfer", required_argument, nullptr, kOptTransfer},
    {"plan", no_argument, nullptr, kOptPlan},
    {"json", no_argument, nullptr, kOptJson},
    {"parallel", required_argument, nullptr, kOptParallel},
    {"retry", required_argument, nullptr, kOptRetry},
    {"retry-wait", required_argument, nullptr, kOptRetryWait},
    {"deadline", required_argument, nullptr, kOptDeadline},
    {"only-failed", required_argument, nullptr, kOptOnlyFailed},
    {"max-failures", required_argument, nullptr, kOptMaxFailures},
    {nullptr, 0, nullptr, 0},
};

bool IsClassicSwitch(std::string_view arg) {
    return platform::EqualsIgnoreAsciiCase(arg, "/trn") ||
           platform::EqualsIgnoreAsciiCase(arg, "-trn");
}

// The option as typed, without a value given with '='.
std::string OptionAsTyped(std::string_view token) {
    return std::string(token.substr(0, token.find('=')));
}

// How many long options begin with the name typed: 0 unknown, more than 1 ambiguous (an exact
// match is never ambiguous, but getopt_long has then accepted it).
int LongOptionsMatching(std::string_view typed) {
    if (typed.substr(0, 2) != "--") return 0;
    typed.remove_prefix(2);
    int count = 0;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (std::string_view(o->name).substr(0, typed.size()) == typed) ++count;
    }
    return count;
}

std::string ErrorFor(unsigned id, std::string_view what) {
    return FormatText(LoadString(id), {what});
}

// Feeds one plain argument to the classic parser the way the framework splits it.
void FeedClassic(CCmdLineInfo& info, const std::string& arg, bool last) {
    const bool flag = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
    const std::string param = flag ? arg.substr(1) : arg;
    info.ParseParam(param.c_str(), flag, last);
}

std::optional<unsigned> Count(std::string_view value, unsigned minimum, unsigned maximum) {
    unsigned count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        count < minimum || count > maximum) {
        return std::nullopt;
    }
    return count;
}

// Seconds as "2", "0.2" or "1.5": decimal digits with at most one point, from `minimum`
// (itself only when `minimumAllowed`) to `maximum`.
std::optional<double> Seconds(std::string_view value, double minimum, bool minimumAllowed,
                              double maximum) {
    if (value.empty() || value.find_first_not_of("0123456789.") != std::string_view::npos) {
        return std::nullopt;
    }
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds,
                                              std::chars_format::fixed);
    if (error != std::errc() || end != value.data() + value.size() || seconds < minimum ||
        (seconds == minimum && !minimumAllowed) || seconds > maximum) {
        return std::nullopt;
    }
    return seconds;
}

// What the value of a transfer option must be, as its usage error says.
std::string ValueWanted(int id) {
    switch (id) {
        case kOptTransfer:
            return LoadString(ids::kTransferNeedsPackage);
        case kOptRetry:
            return ErrorFor(ids::kBadRetryCount, std::to_string(kMaxRetries));
        case kOptRetryWait:
            return LoadString(ids::kBadRetryWait);
        case kOptDeadline:
            return LoadString(ids::kBadDeadline);
        case kOptOnlyFailed:
            return LoadString(ids::kOnlyFailedNeedsReport);
        case kOptMaxFailures:
            return ErrorFor(ids::kBadMaxFailures, std::to_string(kMaxFailuresLimit));
        default:
            return ErrorFor(ids::kBadParallelCount, std::to_string(kMaxParallelPrinters));
    }
}

// Reads the value of a transfer option into `transfer`; false when it is not allowed.
bool ReadTransferValue(int id, std::string_view value, TransferOptions& transfer) {
    switch (id) {
        case kOptParallel: {
            const std::optional<unsigned> count = Count(value, 1, kMaxParallelPrinters);
            if (count) transfer.parallel = *count;
            return count.has_value();
        }
        case kOptRetry: {
            const std::optional<unsigned> count = Count(value, 0, kMaxRetries);
            if (count) transfer.retry = *count;
            return count.has_value();
        }
        case kOptRetryWait: {
            const std::optional<double> seconds = Seconds(value, 0, true, kMaxRetryWaitSeconds);
            if (seconds) transfer.retryWait = *seconds;
            return seconds.has_value();
        }
        case kOptDeadline:
            transfer.deadlineSeconds = Seconds(value, 0, false, kMaxDeadlineSeconds);
            return transfer.deadlineSeconds.has_value();
        case kOptOnlyFailed:
            transfer.onlyFailed = std::string(value);
            return !value.empty();
        case kOptMaxFailures: {
            const std::optional<unsigned> count = Count(value, 1, kMaxFailuresLimit);
            if (count) transfer.maxFailures = *count;
            return count.has_value();
        }
        default:
            return true;
    }
}

// The getopt_long loop. Returns with cl.request set when an answer or an error ends the
// reading; the first of them wins, as the person typed them.
void ReadOptions(std::vector<std::string> tokens, CommandLine& cl, std::string& transferOption) {
    std::vector<char*> argv;
    argv.reserve(tokens.size() + 1);
    for (std::string& token : tokens) argv.push_back(token.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(tokens.size());

    // '-': plain arguments come back in order (also under POSIXLY_CORRECT); ':': a missing
    // value is told apart from an unknown option. getopt_long's own messages stay off: the
    // error is one line of ours.
    ::opterr = 0;
    ::optind = 0;  // glibc: start afresh, also after an earlier parse
    TransferOptions& transfer = cl.info.m_transfer;
    auto fail = [&cl](std::string message) {
        cl.request = CommandRequest::UsageError;
        cl.usageError = std::move(message);
    };
    for (;;) {
        int index = -1;
        const int id = ::getopt_long(argc, argv.data(), "-:h", kLongOptions, &index);
        if (id == -1) break;
        const std::string_view token = argv[::optind - 1] != nullptr ? argv[::optind - 1] : "";
        switch (id) {
            case kOptOperand: {
                const std::string arg = ::optarg;
                const bool last = ::optind >= argc;
                if (IsClassicSwitch(arg)) {
                    cl.classicSwitch = true;
                    cl.info.ParseParam("trn", true, last);
                } else {
                    cl.operands.push_back(arg);
                    FeedClassic(cl.info, arg, last);
                }
                break;
            }
            case kOptHelp:
            case kOptShortHelp:
                cl.request = CommandRequest::Help;
                return;
            case kOptVersion:
                cl.request = CommandRequest::Version;
                return;
            case kOptTransfer:
                cl.transferSwitch = true;
                cl.info.m_strOption = "/trn";
                cl.info.m_strFileName = ::optarg;
                // Without a package there is nothing to transfer; the run must not fall back
                // to the interactive start a script cannot answer.
                if (cl.info.m_strFileName.empty()) {
                    return fail(LoadString(ids::kTransferNeedsPackage));
                }
                break;
            case kOptPlan:
            case kOptJson:
            case kOptParallel:
            case kOptRetry:
            case kOptRetryWait:
            case kOptDeadline:
            case kOptOnlyFailed:
            case kOptMaxFailures:
                if (transferOption.empty())
                    transferOption = std::string("--") + kLongOptions[index].name;
                if (id == kOptPlan) transfer.plan = true;
                if (id == kOptJson) transfer.json = true;
                if (::optarg != nullptr && !ReadTransferValue(id, ::optarg, transfer)) {
                    return fail(ValueWanted(id));
                }
                break;
            case ':':  // only the options that take a value: say what the value must be
                return fail(ValueWanted(::optopt));
            case '?':
            default:
                if (::optopt >= kOptHelp) {
                    return fail(ErrorFor(ids::kOptionTakesNoValue, OptionAsTyped(token)));
                }
                if (::optopt != 0) {
                    return fail(ErrorFor(ids::kUnknownOption,
                                         std::string("-") + static_cast<char>(::optopt)));
                }
                return fail(ErrorFor(LongOptionsMatching(OptionAsTyped(token)) > 1
                                         ? ids::kAmbiguousOption
                                         : ids::kUnknownOption,
                                     OptionAsTyped(token)));
        }
    }
    // After "--" every argument is plain.
    for (int i = ::optind; i < argc; ++i) {
        cl.operands.push_back(tokens[i]);
        FeedClassic(cl.info, tokens[i], i + 1 == argc);
    }
}

}  // namespace

bool CommandLine::IsUnattended() const {
    return transferSwitch || (platform::EqualsIgnoreAsciiCase(info.m_strOption, "/trn") &&
                              !info.m_strFileName.empty());
}

std::string CommandLine::PlainPackagePath() const {
    if (classicSwitch || transferSwitch || operands.size() != 1 || operands.front().empty()) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(operands.front(), error);
    return error ? operands.front() : absolute.lexically_normal().string();
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl(args);
    // getopt_long's view: the program name, and every argument but a leading classic switch
    // and its path, which the classic parser alone reads.
    std::vector<std::string> tokens = {args.empty() ? std::string("sendora") : args.front()};
    std::size_t first = 1;
    if (args.size() > 1 && IsClassicSwitch(args[1])) {
        cl.classicSwitch = true;
        cl.info.ParseParam("trn", true, args.size() == 2);
        first = 3;
    }
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        // "-trn" would read as the short options t, r and n: it is the classic switch.
        const bool classic = !optionsEnded && platform::EqualsIgnoreAsciiCase(args[i], "-trn");
        tokens.push_back(classic ? std::string("/trn") : args[i]);
        if (args[i] == "--") optionsEnded = true;
    }
    std::string transferOption;  // the first transfer option given (--plan, --json, ...)
    ReadOptions(std::move(tokens), cl, transferOption);
    if (cl.request == CommandRequest::Run && !transferOption.empty() && !cl.IsUnattended()) {
        cl.request = CommandRequest::UsageError;
        cl.usageError = ErrorFor(ids::kTransferOptionAlone, transferOption);
    }
    return cl;
}

}  // namespace sendora
