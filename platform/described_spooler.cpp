/*
 * Answers printer queries from a JSON description parsed into memory, and writes a queue's stored
 * DEVMODE back to the same file. A caller opens a queue by name and passes the handle to later
 * calls, which find the queue again by that name in the current description, so a queue removed
 * meanwhile is reported as gone. Parsed descriptions are immutable and shared: a reload swaps in a
 * new one while calls still running keep the one they started with. One mutex guards this cache
 * and a remembered write refusal, while error texts are kept per thread.
 */
#include "platform/described_spooler.h"
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ascii.h"
#include "platform/debug_trace.h"
#include "platform/description_snapshot.h"
#include "platform/process_configuration.h"
#include "platform/spooler_answers.h"
#include "platform/spooler_description.h"
#include "platform/system_root.h"

namespace platform {
namespace {

using detail::DriverDescription;
using detail::QueueDescription;
using detail::SpoolerDescription;

// Like the system's last-error value: per thread, so concurrent callers never see each
// other's texts.
thread_local std::string t_lastError;

// Declared ahead because the handle state points to its spooler, while the spooler's OpenPrinter
// creates handle states.
class DescribedSpooler;

// Marks a handle as opened by one particular spooler. It holds no pointer into a description, so a
// reload between two calls cannot leave the handle dangling; the queue's name travels in the
// PrinterHandle itself.
class DescribedHandleState : public PrinterHandleState {
  public:
    explicit DescribedHandleState(const DescribedSpooler* owner) : m_owner(owner) {}
    const DescribedSpooler* Owner() const { return m_owner; }

  private:
    // Not owned; Resolve compares it as an address and does not follow it.
    const DescribedSpooler* m_owner;
};

class DescribedSpooler final : public Spooler {
  public:
    explicit DescribedSpooler(std::optional<std::filesystem::path> root)
        : m_root(std::move(root)) {}

    // The list is emptied before the arguments are checked, so a failed call leaves no entries
    // from an earlier one. A queue matched by several flags is still listed once, in the order of
    // the description.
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
        std::shared_ptr<const SpoolerDescription> description;
        if (SpoolerResult result = Load(description); result != SpoolerResult::Ok) return result;
        for (const QueueDescription& queue : description->queues) {
            // With PRINTER_ENUM_NAME an empty name means the machine's own queues, while a name
            // such as "SRV" picks the queues whose server is "srv" in any ASCII case, whether or
            // not they are connections.
            bool byName =
                (flags & PRINTER_ENUM_NAME) != 0 &&
                (name.empty() ? !queue.connection : EqualsIgnoreAsciiCase(queue.server, name));
            bool wanted = ((flags & PRINTER_ENUM_LOCAL) != 0 && !queue.connection) ||
                          ((flags & PRINTER_ENUM_CONNECTIONS) != 0 && queue.connection) || byName;
            if (wanted) printers.push_back(Record(*description, queue, level));
        }
        return SpoolerResult::Ok;
    }

    // Closes the handle first, so after a failure it does not still stand for the queue it held
    // before.
    SpoolerResult OpenPrinter(std::string_view printerName, PrinterHandle& handle) override {
        t_lastError.clear();
        handle.Close();
        if (printerName.empty()) return Fail(SpoolerResult::InvalidArgument, "empty printer name");
        std::shared_ptr<const SpoolerDescription> description;
        if (SpoolerResult result = Load(description); result != SpoolerResult::Ok) return result;
        const QueueDescription* queue = description->FindQueue(printerName);
        if (queue == nullptr) {
            return Fail(SpoolerResult::NotFound, "no queue \"" + std::string(printerName) + "\"");
        }
        // Only opening is refused: EnumPrinters still lists such a queue and DeviceCapabilities
        // still answers for it, as neither looks at this flag.
        if (!queue->openable) {
            return Fail(SpoolerResult::AccessDenied,
                        "queue \"" + queue->name + "\" cannot be opened");
        }
        // Keeps the name as the description spells it, not as the caller typed it, because Resolve
        // later looks it up with FindQueueExactly.
        handle = PrinterHandle(queue->name, std::make_unique<DescribedHandleState>(this));
        return SpoolerResult::Ok;
    }

    SpoolerResult GetPrinter(const PrinterHandle& handle, std::uint32_t level,
                             PrinterInfo& info) override {
        t_lastError.clear();
        if (level != 2) return Fail(SpoolerResult::InvalidArgument, "unsupported level");
        std::shared_ptr<const SpoolerDescription> description;
        const QueueDescription* queue = nullptr;
        if (SpoolerResult result = Resolve(handle, description, queue);
            result != SpoolerResult::Ok) {
            return result;
        }
        info = Record(*description, *queue, 2);
        return SpoolerResult::Ok;
    }

    // Of the whole record only the DEVMODE is stored; a changed port, driver or attribute in it is
    // ignored.
    SpoolerResult SetPrinter(const PrinterHandle& handle, std::uint32_t level,
                             const PrinterInfo& info, std::uint32_t command) override {
        t_lastError.clear();
        if (level != 2 || command != 0) {
            return Fail(SpoolerResult::InvalidArgument, "only level 2 with command 0 is supported");
        }
        std::shared_ptr<const SpoolerDescription> description;
        const QueueDescription* queue = nullptr;
        if (SpoolerResult result = Resolve(handle, description, queue);
            result != SpoolerResult::Ok) {
            return result;
        }
        // A file this user may not replace refuses at once, before it is read again: the
        // paper repair of every queue would otherwise re-read it once per queue.
        if (std::string refusal = RefusalToReplace(); !refusal.empty()) {
            return Fail(SpoolerResult::AccessDenied, std::move(refusal));
        }
        std::string error;
        // The name passed here lives in the description, which the local shared pointer keeps
        // alive even if another thread replaces the cache meanwhile.
        SpoolerResult result = detail::StoreQueueDevMode(File(), queue->name, info.devMode, error);
        {
            // The next call reads what was stored, inside a snapshot too.
            const std::lock_guard lock(m_cacheMutex);
            // Zero is the number of no snapshot, so the shortcut in Load misses and the file's
            // stamp is compared again. This is done after a failed store too.
            m_checkedIn = 0;
        }
        if (result != SpoolerResult::Ok) t_lastError = error;
        return result;
    }

    SpoolerResult GetPrinterDriver(const PrinterHandle& handle, std::uint32_t level,
                                   DriverInfo& info) override {
        t_lastError.clear();
        if (level != 3) return Fail(SpoolerResult::InvalidArgument, "unsupported level");
        std::shared_ptr<const SpoolerDescription> description;
        const QueueDescription* queue = nullptr;
        if (SpoolerResult result = Resolve(handle, description, queue);
            result != SpoolerResult::Ok) {
            return result;
        }
        info = DriverInfo{};
        info.name = queue->driver;
        // A queue may name a driver that is not described: its name is still returned, and the
        // monitor name keeps its default.
        if (const DriverDescription* driver = description->FindDriver(queue->driver)) {
            info.monitorName = driver->monitor;
        }
        return SpoolerResult::Ok;
    }

    // Mode 0 gives the size in bytes of the queue's default DEVMODE without touching either
    // buffer. A mode with any bit besides the two buffer flags is refused before the file is
    // looked at.
    int DocumentProperties(const PrinterHandle& handle, std::span<std::uint8_t> output,
                           std::span<const std::uint8_t> input, std::uint32_t mode) override {
        t_lastError.clear();
        if ((mode & ~(DM_OUT_BUFFER | DM_IN_BUFFER)) != 0) {
            Fail(SpoolerResult::InvalidArgument, "unsupported mode " + std::to_string(mode));
            return -1;
        }
        std::shared_ptr<const SpoolerDescription> description;
        const QueueDescription* queue = nullptr;
        if (Resolve(handle, description, queue) != SpoolerResult::Ok) return -1;
        std::vector<std::uint8_t> devMode = description->DefaultDevMode(*queue);
        if (mode == 0) return static_cast<int>(devMode.size());
        // The fields DM_IN_BUFFER can change: those the file can hold.
        std::string error;
        const int answer = detail::AnswerDocumentProperties(
            std::move(devMode), detail::kDescribedFields, output, input, mode, error);
        // Only -1 counts as a failure here; any other answer goes to the caller unchanged, with
        // the error text left empty.
        if (answer == -1) Fail(SpoolerResult::InvalidArgument, error);
        return answer;
    }

    // Takes a queue name instead of a handle, so nothing needs to be opened first. The port and
    // the DEVMODE passed in do not affect the answer.
    int DeviceCapabilities(std::string_view device, std::string_view /*port*/,
                           std::uint16_t capability, std::span<std::uint8_t> output,
                           std::span<const std::uint8_t> /*devMode*/) override {
        t_lastError.clear();
        std::shared_ptr<const SpoolerDescription> description;
        if (Load(description) != SpoolerResult::Ok) return -1;
        const QueueDescription* queue = description->FindQueue(device);
        if (queue == nullptr) {
            Fail(SpoolerResult::NotFound, "no queue \"" + std::string(device) + "\"");
            return -1;
        }
        const DriverDescription* driver = description->FindDriver(queue->driver);
        // A static empty list lets the reference below bind without copying in both cases; a queue
        // whose driver is not described is then answered as one without papers.
        static const std::vector<detail::PaperDescription> kNoPapers;
        const auto& papers = driver != nullptr ? driver->papers : kNoPapers;

        if (capability == DC_FIELDS) {
            // This switch of the description affects DC_FIELDS alone; the same driver still
            // answers for its papers.
            if (driver != nullptr && driver->fieldsFails) {
                Fail(SpoolerResult::NotFound, "the driver does not answer DC_FIELDS");
                return -1;
            }
            // The same set that DocumentProperties accepts changes to, so what is reported and
            // what can be merged agree.
            return static_cast<int>(detail::kDescribedFields);
        }
        std::string error;
        const int answer = detail::AnswerPaperCapability(papers, capability, output, error);
        if (answer == -1) Fail(SpoolerResult::InvalidArgument, error);
        return answer;
    }

    // Builds the path without reading the description, so it succeeds even when the file is
    // malformed, and it does not check that the folder exists.
    SpoolerResult GetPrinterDriverDirectory(std::string& directory) override {
        t_lastError.clear();
        directory = (Root() / "drivers").string();
        return SpoolerResult::Ok;
    }

    std::string LastErrorText() const override { return t_lastError; }

  private:
    std::filesystem::path Root() const { return m_root ? *m_root : SystemRoot(); }
    std::filesystem::path File() const { return Root() / "spooler.json"; }

    // Why this user may not replace the file ("" when they may). Inside a DescriptionSnapshot
    // a refusal is remembered, as the file itself is, for the root as named then: the paper
    // repair asks once per queue, and building the root's path and the text each time was a
    // share of a 1,000-queue start-up.
    std::string RefusalToReplace() const {
        const std::uint64_t snapshot = DescriptionSnapshot::Current();
        // A spooler given its root keeps it; otherwise the variable names it (unset: default).
        const std::optional<std::string>* variable = m_root ? nullptr : &Configuration().systemRoot;
        // With a fixed root this stays empty, which is enough: such a spooler's root cannot
        // change, so the snapshot number alone decides.
        const std::string_view rootName =
            variable != nullptr && *variable ? std::string_view(**variable) : "";
        if (snapshot != 0) {
            const std::lock_guard lock(m_cacheMutex);
            if (m_refusedIn == snapshot && m_refusedRootName == rootName) return m_refusal;
        }
        const std::filesystem::path folder = Root();
        // The folder is tested, not the file, because replacing a file by rename needs write
        // permission on its directory. A folder that does not exist fails the test as well.
        // Permission is not remembered, only refusal, so a writable folder is tested at each call.
        if (::access(folder.c_str(), W_OK) == 0) return {};
        std::string refusal = File().string() + ": this user may not change the spooler";
        if (snapshot != 0) {
            const std::lock_guard lock(m_cacheMutex);
            m_refusedIn = snapshot;
            m_refusedRootName = rootName;
            m_refusal = refusal;
        }
        return refusal;
    }

    static SpoolerResult Fail(SpoolerResult result, std::string text) {
        t_lastError = std::move(text);
        return result;
    }

    // The description as the file says now: parsed once per change of the file (a new inode,
    // size or time), so a start-up over many queues reads it once, not once per call.
    // Inside a DescriptionSnapshot the file is looked at once.
    SpoolerResult Load(std::shared_ptr<const SpoolerDescription>& description) const {
        const std::uint64_t snapshot = DescriptionSnapshot::Current();
        if (snapshot != 0) {
            const std::lock_guard lock(m_cacheMutex);
            // First of three steps, cheapest first: trust the snapshot, then compare path and
            // stamp, then parse.
            if (m_cached && m_checkedIn == snapshot) {
                description = m_cached;
                return SpoolerResult::Ok;
            }
        }
        const std::filesystem::path file = File();
        // Taken before parsing: if the file is replaced during the read, the older stamp is cached
        // and the next comparison reads it again. A stamp taken afterwards could label old content
        // as current.
        const FileStamp stamp = StampOf(file);
        {
            const std::lock_guard lock(m_cacheMutex);
            // The path is compared too, since the system root may have moved to another folder
            // since the last parse.
            if (m_cached && m_cachedFile == file && m_cachedStamp == stamp) {
                m_checkedIn = snapshot;
                description = m_cached;
                return SpoolerResult::Ok;
            }
        }
        // Parsed without holding the lock, so a slow read does not block other threads. Two
        // threads may both parse a changed file; each returns its own result and the later one
        // stays cached.
        auto fresh = std::make_shared<SpoolerDescription>();
        std::string error;
        SpoolerResult result = detail::LoadSpoolerDescription(file, *fresh, error);
        // A failed parse leaves the cache and the caller's pointer as they were.
        if (result != SpoolerResult::Ok) {
            // A broken file is read again by every call until it changes; the trace names
            // each fault once.
            static thread_local std::string t_traced;
            if (error != t_traced) DebugTrace("spooler: %s", error.c_str());
            t_traced = error;
            t_lastError = error;
            return result;
        }
        const std::lock_guard lock(m_cacheMutex);
        m_cached = fresh;
        m_cachedFile = file;
        m_cachedStamp = stamp;
        // Outside a snapshot this stores 0, so a snapshot that starts later still compares the
        // stamp once before trusting the cache.
        m_checkedIn = snapshot;
        description = std::move(fresh);
        return SpoolerResult::Ok;
    }

    // The queue an open handle of this spooler stands for, in a fresh reading of the file.
    SpoolerResult Resolve(const PrinterHandle& handle,
                          std::shared_ptr<const SpoolerDescription>& description,
                          const QueueDescription*& queue) const {
        // The cast gives null for a closed handle and for one of another back end; the owner check
        // rejects one opened by another instance of this class.
        auto* state = dynamic_cast<DescribedHandleState*>(handle.State());
        if (state == nullptr || state->Owner() != this) {
            return Fail(SpoolerResult::InvalidHandle, "not an open printer of this spooler");
        }
        if (SpoolerResult result = Load(description); result != SpoolerResult::Ok) return result;
        // The result points into the description, so the caller must hold that shared pointer for
        // as long as it uses the queue.
        queue = description->FindQueueExactly(handle.QueueName());
        if (queue == nullptr) {
            return Fail(SpoolerResult::NotFound, "queue \"" + handle.QueueName() + "\" is gone");
        }
        return SpoolerResult::Ok;
    }

    // Name and attributes are filled at every level. Level 4 adds the server, level 5 the port,
    // and level 2 both of these plus the driver and DEVMODE; the DEVMODE is therefore not built
    // for the shorter listings.
    static PrinterInfo Record(const SpoolerDescription& description, const QueueDescription& queue,
                              std::uint32_t level) {
        PrinterInfo info;
        info.printerName = queue.name;
        info.attributes = queue.attributes;
        if (level == 2 || level == 4) {
            if (!queue.server.empty()) info.serverName = queue.server;
        }
        if (level == 2 || level == 5) info.portName = queue.port;
        if (level == 2) {
            info.driverName = queue.driver;
            info.devMode = description.DefaultDevMode(queue);
        }
        return info;
    }

    std::optional<std::filesystem::path> m_root;
    // Guards the mutable members below, which const methods fill in; m_root needs no lock because
    // it is not changed after construction.
    mutable std::mutex m_cacheMutex;
    mutable std::shared_ptr<const SpoolerDescription> m_cached;
    mutable std::filesystem::path m_cachedFile;
    mutable FileStamp m_cachedStamp;
    mutable std::uint64_t m_checkedIn = 0;  // the snapshot that last found the file current
    mutable std::uint64_t m_refusedIn = 0;  // the snapshot that found the folder read-only
    mutable std::string m_refusedRootName;  // the root as named then
    mutable std::string m_refusal;          // and the refusal's text
};

}  // namespace

// Nothing is read here, so a malformed file shows up only in the first call that loads it.
std::unique_ptr<Spooler> OpenDescribedSpooler(std::optional<std::filesystem::path> root) {
    return std::make_unique<DescribedSpooler>(std::move(root));
}

}  // namespace platform
