/*
 * Answers spooler calls by asking a CUPS server over IPP and turning its reply into immutable
 * queue snapshots. Both list calls and per-queue calls end in FetchQueues, which connects, sends
 * one request and parses the answer; the spooler then keeps the result behind a mutex and hands
 * out shared pointers to it. User choices come from lpoptions and the registry and are laid over
 * the server's defaults when a DEVMODE is built. Error text is kept per thread, so it must be read
 * on the thread whose call failed and before that thread's next spooler call.
 */
#include "platform/cups_spooler.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/cups_budget.h"
#include "platform/cups_exchange.h"
#include "platform/cups_media.h"
#include "platform/debug_trace.h"
#include "platform/description_snapshot.h"
#include "platform/lpoptions.h"
#include "platform/registry.h"
#include "platform/run_cancel.h"
#include "platform/spooler_answers.h"
#include "platform/system_root.h"

namespace platform {
namespace {

using detail::CupsPaper;

// Each public call that can fail clears this first, so the text belongs to the latest call on this
// thread. It is shared by all CupsSpooler objects the thread uses.
thread_local std::string t_lastError;

// Holds one binary value per queue, named after the queue: SetPrinter writes the private tail of a
// DEVMODE there and StoredPrivatePart reads it back. Both sides must use the server's spelling of
// the queue name.
constexpr char kPrivateKey[] = "Printers\\CupsDevModes";
// printer-type bits (CUPS_PRINTER_CLASS, CUPS_PRINTER_REMOTE) and the stopped state.
constexpr int kTypeClass = 0x1;
constexpr int kTypeRemote = 0x2;
constexpr int kStateStopped = 5;
// The DEVMODE fields this back end handles. DocumentProperties passes them on and
// DeviceCapabilities returns them for DC_FIELDS, so the two answers agree as long as both use this
// constant.
constexpr std::uint32_t kCupsFields =
    DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;

// One queue as parsed from the server's answer. After a brief exchange makeAndModel and
// mediaDefault are empty and orientationDefault is 0, because those attributes were not requested;
// such a record is fit for a level-5 list only.
struct CupsQueue {
    std::string name;
    std::string deviceUri;
    std::string makeAndModel;
    std::string server;  // empty: a queue of this machine
    std::uint32_t attributes = 0;
    std::string mediaDefault;
    // IPP orientation number from 3 to 6 as OrientationOption lists them, or 0 when the server
    // gave none.
    int orientationDefault = 0;
    std::vector<CupsPaper> papers;
};

// CUPS_SERVER as it was when asked (null when unset): the answer of one server is no answer
// for another named later.
std::optional<std::string> ServerFromEnvironment() {
    const char* value = std::getenv("CUPS_SERVER");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The maps hold indexes, not pointers, because the vector moves its elements as it grows.
// Constructing a Snapshot reads CUPS_SERVER at that moment, and later calls compare the value with
// the environment before they reuse the answer.
struct Snapshot {
    std::optional<std::string> serverFromEnvironment = ServerFromEnvironment();
    std::vector<CupsQueue> queues;
    std::unordered_map<std::string, std::size_t> byName;  // exact names
    std::unordered_map<std::string, std::size_t> byFolded;

    // Tries the exact spelling first, then the lower-case one, so "OFFICE" finds a queue named
    // "Office". The pointer leads into this snapshot's vector: the caller must hold the snapshot
    // for as long as it uses the queue. Null means the queue is not in this answer.
    const CupsQueue* Find(std::string_view name) const {
        if (auto it = byName.find(std::string(name)); it != byName.end())
            return &queues[it->second];
        if (auto it = byFolded.find(ToLowerAscii(name)); it != byFolded.end())
            return &queues[it->second];
        return nullptr;
    }
};

// Records the error text and returns the result unchanged, so a caller can write return Fail(...).
// Calls that answer with -1 use it for the text alone.
SpoolerResult Fail(SpoolerResult result, std::string text) {
    t_lastError = std::move(text);
    DebugTraceOnce("cups: %s", t_lastError.c_str());  // every later ask fails alike
    return result;
}

// The host part of a server name "HOST[:PORT]" or "[V6]:PORT"; a socket path stays whole.
std::string ServerHost(std::string_view server) {
    // Worked cases: "print1:631" gives "print1" and "[::1]:631" gives "::1". A bare V6 address
    // such as "fe80::1" has more than one colon, so it is returned whole instead of being cut at
    // the first.
    if (!server.empty() && server.front() == '/') return std::string(server);
    if (!server.empty() && server.front() == '[') {
        const auto close = server.find(']');
        return std::string(server.substr(1, close == std::string_view::npos ? 0 : close - 1));
    }
    const auto colon = server.find(':');
    if (colon != std::string_view::npos && server.find(':', colon + 1) == std::string_view::npos) {
        return std::string(server.substr(0, colon));
    }
    return std::string(server);
}

std::mutex g_remoteForTestingMutex;
std::string g_remoteForTesting;

// The comparison is with the whole key FetchQueues builds, host and port or socket path, so a test
// can make one local port count as remote while others stay local. An empty setting matches
// nothing.
bool CountsAsRemoteForTesting(const std::string& where) {
    const std::lock_guard lock(g_remoteForTestingMutex);
    return !g_remoteForTesting.empty() && where == g_remoteForTesting;
}

bool IsThisMachine(const std::string& host) {
    if (host.empty() || host.front() == '/') return true;
    if (EqualsIgnoreAsciiCase(host, "localhost") || host == "::1" || host.rfind("127.", 0) == 0) {
        return true;
    }
    // One byte less than the buffer is offered, so the zero that ends the name is there even if
    // gethostname fills all it was given.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && EqualsIgnoreAsciiCase(host, name);
}

std::string UriHost(const std::string& uri) {
    // httpSeparateURI needs room for every part, though only the host is used. Statuses below
    // HTTP_URI_STATUS_OK are errors and give an empty host; mere warnings are above it and still
    // yield one.
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        return {};
    }
    return host;
}

const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;  // never ask anyone for a password: the queue list needs none
}

// A server that did not answer is not asked again for a while, so the several lists of one
// start-up together stay within the budget.
constexpr auto kUnreachableMemo = std::chrono::seconds(10);
std::mutex g_unreachableMutex;
// Only the last silent server is remembered; noting another one replaces it. The memo is shared by
// all threads and spooler objects, and the steady clock keeps it right when the system time is
// changed.
std::string g_unreachableServer;
std::chrono::steady_clock::time_point g_unreachableUntil;

bool Unreachable(const std::string& where) {
    const std::lock_guard lock(g_unreachableMutex);
    return where == g_unreachableServer && std::chrono::steady_clock::now() < g_unreachableUntil;
}

void NoteUnreachable(const std::string& where) {
    const std::lock_guard lock(g_unreachableMutex);
    g_unreachableServer = where;
    g_unreachableUntil = std::chrono::steady_clock::now() + kUnreachableMemo;
}

// A connection to the server made by `deadline`, or none. Connecting is tried in short
// steps so that a server whose packets vanish cannot outlast a cancel request by more than
// one step; a refusal ends the attempts at once.
http_t* ConnectBy(const std::string& server, int port,
                  std::chrono::steady_clock::time_point deadline) {
    constexpr auto kStep = std::chrono::milliseconds(250);
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        // The cast drops fractions, so less than one millisecond counts as no time left. With 600
        // ms to go and a silent server the steps are 250, 250 and 100 ms, and the next turn
        // returns null.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start);
        if (left.count() <= 0 || RunCancelRequested()) return nullptr;
        const auto step = std::min(left, std::chrono::milliseconds(kStep));
        if (http_t* http = httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(),
                                        1, static_cast<int>(step.count()), nullptr)) {
            return http;
        }
        // A failure that came sooner than the step allowed is a real refusal or lookup error,
        // which another try would only repeat. A failure that used up the whole step is taken for
        // a time-out, and the loop goes on until the deadline.
        if (std::chrono::steady_clock::now() - start < step) return nullptr;  // not a time-out
    }
}

// What one exchange asks the server for.
enum class Ask {
    AllQueues,         // every queue with everything the spooler reads
    AllQueuesBriefly,  // every queue's name, port and state: what a level-5 list shows
    OneQueue,          // one queue by name, with everything
};

// One exchange with the server (CUPS-Get-Printers, or Get-Printer-Attributes for one queue).
SpoolerResult FetchQueues(Snapshot& snapshot, Ask ask = Ask::AllQueues,
                          std::string_view queueName = {}) {
    // Cancellation is checked before the budget draw and again after a failed connection. The
    // second check matters: without it a cancelled run would mark a healthy server as unreachable
    // and turn away later calls.
    if (RunCancelRequested()) return Fail(SpoolerResult::IoError, "the run was cancelled");
    const detail::CupsBudgetDraw draw;
    // This one deadline bounds connecting and the exchange together, so a slow connection leaves
    // less time for the answer.
    const auto deadline = draw.Deadline();
    cupsSetPasswordCB2(NoPassword, nullptr);
    cupsSetServer(nullptr);  // the server of the moment: CUPS_SERVER, client.conf, the socket
    const std::string server = cupsServer();
    const int port = ippPort();
    // Identifies the server in the unreachable memo, the test setting and the messages. A socket
    // path has no port, so it stands alone; otherwise the result looks like "print1:631", which
    // keeps two servers on one host apart.
    const std::string where = server.front() == '/' ? server : server + ":" + std::to_string(port);
    if (Unreachable(where)) {
        return Fail(SpoolerResult::IoError,
                    "the CUPS server " + where + " did not answer a moment ago");
    }
    if (draw.Spent()) {
        return Fail(SpoolerResult::IoError,
                    "the CUPS server " + where + " is not asked again: the run's " +
                        std::to_string(detail::kCupsRunBudgetMs) + " ms for CUPS are spent");
    }
    http_t* http = ConnectBy(server, port, deadline);
    if (http == nullptr) {
        if (RunCancelRequested()) return Fail(SpoolerResult::IoError, "the run was cancelled");
        NoteUnreachable(where);
        return Fail(SpoolerResult::IoError,
                    "the CUPS server " + where + " cannot be reached: " + cupsLastErrorString());
    }

    static const char* const kAttributes[] = {
        "printer-name",    "device-uri",    "printer-make-and-model",
        "printer-state",   "printer-type",  "printer-uri-supported",
        "media-supported", "media-default", "orientation-requested-default"};
    // The media lists make most of a large answer; a level-5 list needs none of them.
    static const char* const kBriefAttributes[] = {"printer-name", "device-uri", "printer-state",
                                                   "printer-type", "printer-uri-supported"};
    detail::IppMessage request;
    if (ask == Ask::OneQueue) {
        char uri[HTTP_MAX_URI];
        // The name is copied because a string_view need not end in a zero, which the %s below
        // relies on. A socket path cannot be the host of a URI, so "localhost" takes its place;
        // the request still travels over the connection already made.
        const std::string name(queueName);
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                         server.front() == '/' ? "localhost" : ServerHost(server).c_str(), port,
                         "/printers/%s", name.c_str());
        request.reset(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    } else {
        request.reset(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
    }
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    if (ask == Ask::AllQueuesBriefly) {
        ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kBriefAttributes)), nullptr, kBriefAttributes);
    } else {
        ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
    }
    // The request is given up to the exchange, while the connection stays ours and is closed on
    // success and failure alike.
    detail::CupsExchangeResult exchange =
        detail::ExchangeWithCups(http, std::move(request), deadline);
    httpClose(http);
    if (!exchange.answer) {
        // Only a time-out marks the server as silent. A failure of another kind says nothing about
        // the next attempt, so the next call may ask again.
        if (exchange.stop == detail::CupsExchangeStop::TimedOut) NoteUnreachable(where);
        return Fail(SpoolerResult::IoError,
                    "the CUPS server " + where + " did not list its queues: " + exchange.error);
    }
    ipp_t* response = exchange.answer.get();
    // "Not found" is how the server says it has no such queue, or none at all; any other
    // refusal (not allowed, a fault of the server) lists nothing, and saying "no printer"
    // for it would hide the cause.
    // Held as a number: the server may send a code the enumeration does not list.
    if (const int status = static_cast<int>(ippGetStatusCode(response));
        status >= IPP_STATUS_ERROR_BAD_REQUEST && status != IPP_STATUS_ERROR_NOT_FOUND) {
        ipp_attribute_t* message = ippFindAttribute(response, "status-message", IPP_TAG_TEXT);
        const char* text = message != nullptr ? ippGetString(message, 0, nullptr) : nullptr;
        return Fail(SpoolerResult::IoError,
                    "the CUPS server " + where + " refused to list its queues: " +
                        ippErrorString(static_cast<ipp_status_t>(status)) +
                        (text != nullptr && *text != '\0' ? std::string(" (") + text + ")"
                                                          : std::string()));
    }
    const bool serverIsHere = IsThisMachine(ServerHost(server)) && !CountsAsRemoteForTesting(where);
    // The caller's snapshot is left alone until the server has given a usable answer. A "not
    // found" status gets this far too and ends as an empty list with Ok; Find turns that into
    // NotFound for a single queue.
    snapshot = Snapshot{};

    // These variables gather one queue. Its attributes may come in any order, so nothing that
    // depends on two of them, such as the server from the type and the URI, is decided before
    // finish runs.
    CupsQueue queue;
    int type = 0;
    int state = 0;
    std::string printerUri;
    std::vector<std::string> media;
    // Stores the gathered queue and resets all the working variables, so that nothing leaks into
    // the next one. Printer classes are left out, and a group without a printer-name adds nothing,
    // which makes an extra call harmless.
    auto finish = [&] {
        if (!queue.name.empty() && (type & kTypeClass) == 0) {
            queue.papers = detail::PapersOfMedia(media);
            if (state == kStateStopped) queue.attributes |= PRINTER_ATTRIBUTE_WORK_OFFLINE;
            // A non-empty server is what marks a queue as a connection. On a remote server each
            // queue gets that server's host; on this machine only queues flagged remote get one,
            // taken from their URI. If that URI names no host, "?" keeps the queue from passing
            // for a local one.
            if (!serverIsHere) {
                queue.server = ServerHost(server);
            } else if ((type & kTypeRemote) != 0) {
                queue.server = UriHost(queue.deviceUri.empty() ? printerUri : queue.deviceUri);
                // push_back, not = "?": GCC 12 at -O3 wrongly reports that assignment as
                // overlapping.
                if (queue.server.empty()) queue.server.push_back('?');
            }
            if (queue.deviceUri.empty()) queue.deviceUri = printerUri;
            const std::size_t index = snapshot.queues.size();
            // emplace keeps an existing entry, so if two names fold to the same lower-case text,
            // the folded lookup finds the first. The index is taken before push_back and is thus
            // the place the queue is about to get.
            snapshot.byName.emplace(queue.name, index);
            snapshot.byFolded.emplace(ToLowerAscii(queue.name), index);
            snapshot.queues.push_back(std::move(queue));
        }
        queue = CupsQueue{};
        type = state = 0;
        printerUri.clear();
        media.clear();
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr;
         attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr) {
            finish();  // a separator between two queues
            continue;
        }
        // Skips the attributes that describe the response itself, such as its status message, so
        // that they cannot end up in a queue.
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) continue;
        const std::string_view key(name);
        const ipp_tag_t tag = ippGetValueTag(attr);
        // Only these value tags are read as strings. An attribute the server sends without a value
        // has another tag, so it gives an empty string here, and a numeric one keeps its starting
        // value of 0.
        const bool text = tag == IPP_TAG_NAME || tag == IPP_TAG_TEXT || tag == IPP_TAG_URI ||
                          tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAMELANG ||
                          tag == IPP_TAG_TEXTLANG;
        const char* first = text ? ippGetString(attr, 0, nullptr) : nullptr;
        const std::string value = first != nullptr ? first : "";
        if (key == "printer-name") {
            queue.name = value;
        } else if (key == "device-uri") {
            queue.deviceUri = value;
        } else if (key == "printer-make-and-model") {
            queue.makeAndModel = value;
        } else if (key == "printer-uri-supported") {
            printerUri = value;
        } else if (key == "media-default") {
            queue.mediaDefault = value;
        } else if (key == "media-supported" && text) {
            for (int i = 0; i < ippGetCount(attr); ++i) {
                if (const char* item = ippGetString(attr, i, nullptr)) media.emplace_back(item);
            }
        } else if (tag == IPP_TAG_ENUM || tag == IPP_TAG_INTEGER) {
            if (key == "printer-state") state = ippGetInteger(attr, 0);
            if (key == "printer-type") type = ippGetInteger(attr, 0);
            if (key == "orientation-requested-default") {
                queue.orientationDefault = ippGetInteger(attr, 0);
            }
        }
    }
    // The last queue need not be followed by a separator, so without this call it would be lost.
    // After a trailing separator the name is empty and the call does nothing.
    finish();
    DebugTrace("cups: %zu queues from %s", snapshot.queues.size(), where.c_str());
    return SpoolerResult::Ok;
}

// Accepts both the number and the keyword, so "4" and "landscape" both give 4. Anything else gives
// 0, which in DefaultDevMode takes the place of the server's default.
int OrientationOption(const std::string& value) {
    if (value == "4" || value == "landscape") return 4;
    if (value == "5" || value == "reverse-landscape") return 5;
    if (value == "3" || value == "portrait") return 3;
    if (value == "6" || value == "reverse-portrait") return 6;
    return 0;
}

// A missing key, a missing value and a value of another type all give an empty vector; none of
// them is an error for the caller.
std::vector<std::uint8_t> StoredPrivatePart(const std::string& queue) {
    RegKey key;
    RegValue value;
    if (RegKey::Open(RegRoot::CurrentUser, kPrivateKey, RegView::Default, key) != RegResult::Ok ||
        key.QueryValue(queue, value) != RegResult::Ok || value.type != REG_BINARY) {
        return {};
    }
    return value.data;
}

// The queue's default DEVMODE as this user sees it.
std::vector<std::uint8_t> DefaultDevMode(const CupsQueue& queue) {
    // The user's lpoptions entries win over the server's defaults. An orientation-requested entry
    // is looked at first, and a plain "landscape" option counts only without it. The files are
    // read for each call, so a choice made through SetPrinter shows up without a new exchange with
    // the server.
    const auto options = ReadUserQueueOptions(UserLpoptionsPath(), queue.name);
    std::string media = queue.mediaDefault;
    int orientation = queue.orientationDefault;
    if (auto it = options.find("media"); it != options.end()) media = it->second;
    if (auto it = options.find("orientation-requested"); it != options.end()) {
        orientation = OrientationOption(it->second);
    } else if (options.contains("landscape")) {
        orientation = 4;
    }
    return detail::CupsDefaultDevMode(queue.name, queue.papers, media, orientation,
                                      StoredPrivatePart(queue.name));
}

class CupsSpooler;

// Ties an open handle to the spooler that made it. Resolve only compares the pointer and never
// follows it.
class CupsHandleState : public PrinterHandleState {
  public:
    explicit CupsHandleState(const CupsSpooler* owner) : m_owner(owner) {}
    const CupsSpooler* Owner() const { return m_owner; }

  private:
    const CupsSpooler* m_owner;
};

class CupsSpooler final : public Spooler {
  public:
    SpoolerResult EnumPrinters(std::uint32_t flags, std::string_view name, std::uint32_t level,
                               std::vector<PrinterInfo>& printers) override {
        t_lastError.clear();
        printers.clear();
        if (level != 2 && level != 4 && level != 5) {
            return Fail(SpoolerResult::InvalidArgument,
                        "unsupported level " + std::to_string(level));
        }
        if ((flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_NAME)) == 0) {
            return Fail(SpoolerResult::InvalidArgument, "no enumeration flag");
        }
        std::shared_ptr<const Snapshot> snapshot;
        // The list is fetched before the DescriptionSnapshot below begins. Were that one already
        // open, List would see it as current and fetch every attribute even for a level-5 list.
        if (SpoolerResult result = List(level, snapshot); result != SpoolerResult::Ok) {
            return result;
        }
        // Each record of a level-2 list reads the user's lpoptions and hive: once per list.
        const DescriptionSnapshot sameFiles;
        for (const CupsQueue& queue : snapshot->queues) {
            const bool connection = !queue.server.empty();
            // With PRINTER_ENUM_NAME an empty name means the queues of this machine, and a name
            // such as "print1" means those whose server is print1, in any case. The three
            // conditions are joined by "or", so a queue matching several flags is still listed
            // once.
            const bool byName =
                (flags & PRINTER_ENUM_NAME) != 0 &&
                (name.empty() ? !connection : EqualsIgnoreAsciiCase(queue.server, name));
            if (((flags & PRINTER_ENUM_LOCAL) != 0 && !connection) ||
                ((flags & PRINTER_ENUM_CONNECTIONS) != 0 && connection) || byName) {
                printers.push_back(Record(queue, level));
            }
        }
        return SpoolerResult::Ok;
    }

    SpoolerResult OpenPrinter(std::string_view printerName, PrinterHandle& handle) override {
        t_lastError.clear();
        // The old handle is closed before anything can fail, so after an error the caller never
        // holds the previous printer.
        handle.Close();
        if (printerName.empty()) return Fail(SpoolerResult::InvalidArgument, "empty printer name");
        std::shared_ptr<const Snapshot> snapshot;
        const CupsQueue* queue = nullptr;
        // Outside a snapshot the queue is asked for afresh, so a queue removed since the last
        // list (the port library opening the queue it is about to send to) is not found.
        if (SpoolerResult result =
                Find(printerName, snapshot, queue,
                     DescriptionSnapshot::Current() == 0 ? Look::Afresh : Look::Latest);
            result != SpoolerResult::Ok) {
            return result;
        }
        // The handle keeps the server's spelling of the name, not the caller's, and no pointer
        // into the snapshot. Later calls look the queue up again by that name, so the handle may
        // outlive the snapshot it came from.
        handle = PrinterHandle(queue->name, std::make_unique<CupsHandleState>(this));
        return SpoolerResult::Ok;
    }

    SpoolerResult GetPrinter(const PrinterHandle& handle, std::uint32_t level,
                             PrinterInfo& info) override {
        t_lastError.clear();
        if (level != 2) return Fail(SpoolerResult::InvalidArgument, "unsupported level");
        std::shared_ptr<const Snapshot> snapshot;
        const CupsQueue* queue = nullptr;
        if (SpoolerResult result = Resolve(handle, snapshot, queue); result != SpoolerResult::Ok) {
            return result;
        }
        info = Record(*queue, 2);
        return SpoolerResult::Ok;
    }

    SpoolerResult SetPrinter(const PrinterHandle& handle, std::uint32_t level,
                             const PrinterInfo& info, std::uint32_t command) override {
        t_lastError.clear();
        if (level != 2 || command != 0) {
            return Fail(SpoolerResult::InvalidArgument, "only level 2 with command 0 is supported");
        }
        std::shared_ptr<const Snapshot> snapshot;
        const CupsQueue* queue = nullptr;
        if (SpoolerResult result = Resolve(handle, snapshot, queue); result != SpoolerResult::Ok) {
            return result;
        }
        DevMode devMode;
        // The public part must be complete and lie within the buffer. The subtraction of dmSize
        // further down relies on this check: without it the unsigned result could wrap and let the
        // span run past the data.
        if (!ReadDevMode(info.devMode, devMode) || devMode.dmSize < kDevModePublicSize ||
            info.devMode.size() < devMode.dmSize) {
            return Fail(SpoolerResult::InvalidArgument, "the DEVMODE is shorter than it says");
        }
        const detail::CupsChoice choice = detail::CupsChoiceOf(devMode, queue->papers);
        std::map<std::string, std::string> options;
        // An empty choice is not written, so the user's earlier entry for that option is not
        // replaced by an empty one. With neither choice present the lpoptions file is not written
        // at all.
        if (!choice.media.empty()) options["media"] = choice.media;
        if (!choice.orientation.empty()) options["orientation-requested"] = choice.orientation;
        std::string error;
        if (!options.empty() &&
            !WriteUserQueueOptions(UserLpoptionsPath(), queue->name, options, &error)) {
            return Fail(SpoolerResult::IoError, error);
        }
        // The private part is stored only if the DEVMODE declares exactly this back end's size and
        // the buffer really holds it. A DEVMODE with another driver's private data still has its
        // public choices saved, and the call succeeds.
        if (devMode.dmDriverExtra == detail::kCupsPrivateSize &&
            info.devMode.size() - devMode.dmSize >= detail::kCupsPrivateSize) {
            RegKey key;
            const std::span<const std::uint8_t> part(info.devMode.data() + devMode.dmSize,
                                                     detail::kCupsPrivateSize);
            RegResult result =
                RegKey::Create(RegRoot::CurrentUser, kPrivateKey, RegView::Default, key, &error);
            if (result == RegResult::Ok)
                result = key.SetValue(queue->name, REG_BINARY, part, &error);
            if (result != RegResult::Ok) return Fail(SpoolerResult::IoError, error);
        }
        return SpoolerResult::Ok;
    }

    SpoolerResult GetPrinterDriver(const PrinterHandle& handle, std::uint32_t level,
                                   DriverInfo& info) override {
        t_lastError.clear();
        if (level != 3) return Fail(SpoolerResult::InvalidArgument, "unsupported level");
        std::shared_ptr<const Snapshot> snapshot;
        const CupsQueue* queue = nullptr;
        if (SpoolerResult result = Resolve(handle, snapshot, queue); result != SpoolerResult::Ok) {
            return result;
        }
        // Starts from an empty record so that nothing from the caller's earlier use remains; the
        // name is the only field filled in here.
        info = DriverInfo{};
        info.name = queue->makeAndModel;
        return SpoolerResult::Ok;
    }

    int DocumentProperties(const PrinterHandle& handle, std::span<std::uint8_t> output,
                           std::span<const std::uint8_t> input, std::uint32_t mode) override {
        t_lastError.clear();
        // Any bit besides the two buffer flags is refused, so a request for a dialog fails with -1
        // instead of being ignored.
        if ((mode & ~(DM_OUT_BUFFER | DM_IN_BUFFER)) != 0) {
            Fail(SpoolerResult::InvalidArgument, "unsupported mode " + std::to_string(mode));
            return -1;
        }
        std::shared_ptr<const Snapshot> snapshot;
        const CupsQueue* queue = nullptr;
        if (Resolve(handle, snapshot, queue) != SpoolerResult::Ok) return -1;
        // Mode 0 asks for the buffer size: the public part plus the private part. The queue is
        // resolved first, so a bad handle or an unknown queue gives -1 here as well.
        if (mode == 0) return static_cast<int>(kDevModePublicSize + detail::kCupsPrivateSize);
        std::string error;
        const int answer = detail::AnswerDocumentProperties(DefaultDevMode(*queue), kCupsFields,
                                                            output, input, mode, error);
        if (answer == -1) Fail(SpoolerResult::InvalidArgument, error);
        return answer;
    }

    int DeviceCapabilities(std::string_view device, std::string_view /*port*/,
                           std::uint16_t capability, std::span<std::uint8_t> output,
                           std::span<const std::uint8_t> /*devMode*/) override {
        t_lastError.clear();
        std::shared_ptr<const Snapshot> snapshot;
        const CupsQueue* queue = nullptr;
        // There is no handle here, so the queue is found by name, from the latest answer where
        // possible. Several capability questions in a row can thus be served by one exchange.
        if (Find(device, snapshot, queue) != SpoolerResult::Ok) return -1;
        if (capability == DC_FIELDS) return static_cast<int>(kCupsFields);
        std::string error;
        const int answer = detail::AnswerPaperCapability(queue->papers, capability, output, error);
        if (answer == -1) Fail(SpoolerResult::InvalidArgument, error);
        return answer;
    }

    SpoolerResult GetPrinterDriverDirectory(std::string& directory) override {
        t_lastError.clear();
        directory = DriverDirectory().string();
        return SpoolerResult::Ok;
    }

    std::string LastErrorText() const override { return t_lastError; }

  private:
    // The queue list for a list of `level`. Inside a DescriptionSnapshot the first list asks
    // for everything and its answer serves every later list of that snapshot, whatever its
    // level; outside one each list asks afresh (a level-5 list briefly: it shows no driver or
    // DEVMODE). One start-up thus asks for the list once where it lists five times.
    SpoolerResult List(std::uint32_t level, std::shared_ptr<const Snapshot>& snapshot) {
        const std::uint64_t span = DescriptionSnapshot::Current();
        if (span != 0) {
            const std::lock_guard lock(m_mutex);
            if (m_listed && m_listedIn == span &&
                m_listed->serverFromEnvironment == ServerFromEnvironment()) {
                snapshot = m_listed;
                return SpoolerResult::Ok;
            }
        }
        // Within a DescriptionSnapshot even a level-5 list asks for everything, because the kept
        // answer may have to serve a level-2 list next.
        const Ask ask = level == 5 && span == 0 ? Ask::AllQueuesBriefly : Ask::AllQueues;
        if (SpoolerResult result = Refresh(snapshot, ask); result != SpoolerResult::Ok) {
            return result;
        }
        if (span != 0) {
            const std::lock_guard lock(m_mutex);
            m_listed = snapshot;
            m_listedIn = span;
        }
        return SpoolerResult::Ok;
    }

    // Asks the server afresh; a full answer is kept for the calls that follow.
    SpoolerResult Refresh(std::shared_ptr<const Snapshot>& snapshot, Ask ask = Ask::AllQueues) {
        auto fresh = std::make_shared<Snapshot>();
        if (SpoolerResult result = FetchQueues(*fresh, ask); result != SpoolerResult::Ok) {
            return result;
        }
        // A brief answer must not become m_snapshot: Find would then serve queues without driver
        // name or media to calls that build a DEVMODE from them.
        if (ask == Ask::AllQueues) {
            const std::lock_guard lock(m_mutex);
            m_snapshot = fresh;
        }
        snapshot = std::move(fresh);
        return SpoolerResult::Ok;
    }

    enum class Look {
        Latest,  // the latest answer when it holds the queue, else the server
        Afresh,  // the server, for that queue alone
    };

    // The queue from the latest answer, or asked for alone: a queue that answer does not hold
    // (a process that opens one queue, as the port library, asks for that one, not for every
    // queue of the server), or any queue when `look` says afresh. What the server says about
    // the queue replaces what the latest answer held for that name.
    SpoolerResult Find(std::string_view name, std::shared_ptr<const Snapshot>& snapshot,
                       const CupsQueue*& queue, Look look = Look::Latest) {
        {
            const std::lock_guard lock(m_mutex);
            snapshot = m_snapshot;
        }
        // CUPS_SERVER has changed since that answer, so it is dropped here, and its queues are not
        // merged with those of the server now named.
        if (snapshot && snapshot->serverFromEnvironment != ServerFromEnvironment()) {
            snapshot.reset();
        }
        queue = snapshot && look == Look::Latest ? snapshot->Find(name) : nullptr;
        if (queue == nullptr) {
            Snapshot one;
            if (SpoolerResult result = FetchQueues(one, Ask::OneQueue, name);
                result != SpoolerResult::Ok) {
                return result;
            }
            // A published snapshot is never changed, since other threads may be reading it; a new
            // one is built and swapped in. The queue asked for is left out of the copy, so if the
            // server no longer knows it, it disappears from the latest answer too.
            auto merged = std::make_shared<Snapshot>();
            merged->serverFromEnvironment = one.serverFromEnvironment;
            // CUPS names are unique without regard to case: the asked name stands for one queue.
            const std::string folded = ToLowerAscii(name);
            auto keep = [&](CupsQueue found) {
                const std::size_t index = merged->queues.size();
                merged->byName.emplace(found.name, index);
                merged->byFolded.emplace(ToLowerAscii(found.name), index);
                merged->queues.push_back(std::move(found));
            };
            if (snapshot) {
                for (const CupsQueue& known : snapshot->queues) {
                    if (ToLowerAscii(known.name) != folded) keep(known);
                }
            }
            for (CupsQueue& found : one.queues) {
                // A queue whose exact name was already copied is not added twice.
                if (!merged->byName.contains(found.name)) keep(std::move(found));
            }
            {
                // From here m_snapshot may hold only the queues asked for one by one. That is why
                // List never answers from it and keeps m_listed instead.
                const std::lock_guard lock(m_mutex);
                m_snapshot = merged;
            }
            snapshot = std::move(merged);
            queue = snapshot->Find(name);
        }
        if (queue == nullptr) {
            return Fail(SpoolerResult::NotFound, "no queue \"" + std::string(name) + "\"");
        }
        return SpoolerResult::Ok;
    }

    SpoolerResult Resolve(const PrinterHandle& handle, std::shared_ptr<const Snapshot>& snapshot,
                          const CupsQueue*& queue) {
        // The cast gives null for a handle without state or with another kind of state, so closed
        // handles and those of other spoolers end as InvalidHandle before any lookup.
        auto* state = dynamic_cast<CupsHandleState*>(handle.State());
        if (state == nullptr || state->Owner() != this) {
            return Fail(SpoolerResult::InvalidHandle, "not an open printer of this spooler");
        }
        return Find(handle.QueueName(), snapshot, queue);
    }

    // Fills only the fields that belong to the level. Level 2 alone builds a DEVMODE, which reads
    // the user's files, so lists of level 4 and 5 avoid that cost.
    static PrinterInfo Record(const CupsQueue& queue, std::uint32_t level) {
        PrinterInfo info;
        info.printerName = queue.name;
        info.attributes = queue.attributes;
        if ((level == 2 || level == 4) && !queue.server.empty()) info.serverName = queue.server;
        if (level == 2 || level == 5) info.portName = queue.deviceUri;
        if (level == 2) {
            info.driverName = queue.makeAndModel;
            info.devMode = DefaultDevMode(queue);
        }
        return info;
    }

    // Guards the three members below. It is held only while they are read or replaced, never
    // during an exchange with the server, so a slow server does not block threads that can use a
    // kept answer.
    std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;  // the latest answer, for the per-queue calls
    std::shared_ptr<const Snapshot> m_listed;    // the list of snapshot m_listedIn
    std::uint64_t m_listedIn = 0;
};

}  // namespace

// Each spooler has its own kept answers and accepts only its own handles, while the memo of a
// silent server is common to the process.
std::unique_ptr<Spooler> OpenCupsSpooler() {
    return std::make_unique<CupsSpooler>();
}

// Takes effect at the next exchange; queues in answers already kept stay as they were classified.
// An empty string turns the setting off.
void SetRemoteCupsServerForTesting(std::string where) {
    const std::lock_guard lock(g_remoteForTestingMutex);
    g_remoteForTesting = std::move(where);
}

}  // namespace platform
