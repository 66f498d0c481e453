/*
 * Answers printer queries from listings taken beforehand and passes the rest to the spooler
 * beneath. ListQueue asks a spooler for a queue's record, driver, DEVMODE, fields and papers; a
 * ListedQueuesScope wraps such listings in a ListingSpooler and installs it as the process-wide
 * layer until the scope ends. The layer gives out its own handles for listed queues, and a call it
 * cannot answer opens the queue on the inner spooler and is made there. After SetPrinter a queue
 * counts as forgotten and its reads go to the inner spooler. SpoolerAfresh hides the layer from
 * the current thread.
 */
#include "platform/listed_queues.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/ascii.h"
#include "platform/spooler_answers.h"

namespace platform {

namespace {

// The scope that installed the layer owns it, so this pointer must be changed back before that
// object dies.
std::atomic<Spooler*> g_layer{nullptr};
// Per thread, so one thread can go past the layer while others keep using it.
thread_local bool t_afresh = false;

// What the spooler answered for one paper capability over `count` papers, or false.
bool ReadCapability(Spooler& spooler, const std::string& queue, const std::string& port,
                    std::uint16_t capability, std::size_t entrySize, std::size_t count,
                    std::vector<std::uint8_t>& out) {
    // Zeroed first, so entries the spooler leaves unwritten read as 0 or as empty names.
    out.assign(count * entrySize, 0);
    return spooler.DeviceCapabilities(queue, port, capability, out, {}) >= 0;
}

// An open queue of the listing.
class ListedHandleState : public PrinterHandleState {
  public:
    explicit ListedHandleState(const Spooler* owner) : m_owner(owner) {}
    const Spooler* Owner() const { return m_owner; }

  private:
    // Compared by address to tell this layer's handles from those of another ListingSpooler; it is
    // not dereferenced here.
    const Spooler* m_owner;
};

// Answers the reads of the listed queues; everything else goes to `inner`.
class ListingSpooler final : public Spooler {
  public:
    ListingSpooler(Spooler& inner, std::vector<ListedQueue> queues)
        : m_inner(inner), m_queues(std::move(queues)) {}

    SpoolerResult EnumPrinters(std::uint32_t flags, std::string_view name, std::uint32_t level,
                               std::vector<PrinterInfo>& printers) override {
        // Clearing t_own makes LastErrorText ask the inner spooler about this call.
        t_own = false;
        return m_inner.EnumPrinters(flags, name, level, printers);
    }

    SpoolerResult OpenPrinter(std::string_view printerName, PrinterHandle& handle) override {
        if (const ListedQueue* queue = Find(printerName)) {
            Succeed();
            // The handle carries the listed spelling of the name rather than the caller's, which
            // is what Forget and IsForgotten compare exactly.
            handle =
                PrinterHandle(queue->record.printerName, std::make_unique<ListedHandleState>(this));
            return SpoolerResult::Ok;
        }
        t_own = false;
        return m_inner.OpenPrinter(printerName, handle);
    }

    SpoolerResult GetPrinter(const PrinterHandle& handle, std::uint32_t level,
                             PrinterInfo& info) override {
        // Level 2 is what ListQueue recorded. Other levels, and a queue forgotten since the handle
        // was opened, go to the inner spooler.
        if (const ListedQueue* queue = Listed(handle); queue != nullptr && level == 2) {
            Succeed();
            info = queue->record;
            return SpoolerResult::Ok;
        }
        return Forward(handle, [&](const PrinterHandle& inner) {
            return m_inner.GetPrinter(inner, level, info);
        });
    }

    SpoolerResult SetPrinter(const PrinterHandle& handle, std::uint32_t level,
                             const PrinterInfo& info, std::uint32_t command) override {
        // A failed call drops the listing entry as well. The handle stays usable, since its later
        // reads are forwarded by queue name.
        const SpoolerResult result = Forward(handle, [&](const PrinterHandle& inner) {
            return m_inner.SetPrinter(inner, level, info, command);
        });
        // Whatever it changed, the queue is asked afresh from now on.
        if (IsListedHandle(handle)) Forget(handle.QueueName());
        return result;
    }

    SpoolerResult GetPrinterDriver(const PrinterHandle& handle, std::uint32_t level,
                                   DriverInfo& info) override {
        if (const ListedQueue* queue = Listed(handle); queue != nullptr && level == 3) {
            Succeed();
            info = DriverInfo{queue->record.driverName, queue->monitorName};
            return SpoolerResult::Ok;
        }
        return Forward(handle, [&](const PrinterHandle& inner) {
            return m_inner.GetPrinterDriver(inner, level, info);
        });
    }

    int DocumentProperties(const PrinterHandle& handle, std::span<std::uint8_t> output,
                           std::span<const std::uint8_t> input, std::uint32_t mode) override {
        const ListedQueue* queue = Listed(handle);
        // Mode 0 asks for the buffer size. A negative recorded size was a failure, so the inner
        // spooler is asked again instead of the failure being repeated.
        if (queue != nullptr && mode == 0 && queue->devModeSize >= 0) {
            Succeed();
            return queue->devModeSize;
        }
        // DM_OUT_BUFFER alone takes no input, so the recorded bytes can serve. A mode with further
        // bits, or an empty devMode, which means none was recorded, falls through to the inner
        // spooler.
        if (queue != nullptr && mode == DM_OUT_BUFFER && !queue->devMode.empty()) {
            if (output.size() < queue->devMode.size()) {
                Fail("the output buffer is too small");
                return -1;
            }
            Succeed();
            std::copy(queue->devMode.begin(), queue->devMode.end(), output.begin());
            return IDOK;
        }
        // Forward deals in SpoolerResult, so the number comes out through the capture. When the
        // inner queue cannot be opened the lambda does not run and -1 remains.
        int answer = -1;
        Forward(handle, [&](const PrinterHandle& inner) {
            answer = m_inner.DocumentProperties(inner, output, input, mode);
            return SpoolerResult::Ok;
        });
        return answer;
    }

    int DeviceCapabilities(std::string_view device, std::string_view port, std::uint16_t capability,
                           std::span<std::uint8_t> output,
                           std::span<const std::uint8_t> devMode) override {
        // A listed queue is found by device name alone; port and devMode play no part in its
        // answers.
        const ListedQueue* queue = Find(device);
        if (queue == nullptr) {
            t_own = false;
            return m_inner.DeviceCapabilities(device, port, capability, output, devMode);
        }
        if (capability == DC_FIELDS) {
            if (queue->fields == -1) {
                Fail("the driver does not answer DC_FIELDS");
                return -1;
            }
            Succeed();
            return queue->fields;
        }
        // A driver that failed at DC_PAPERS is told apart from one that reported no papers, whose
        // empty list goes on to AnswerPaperCapability.
        if (queue->papersFail) {
            Fail("the driver does not answer its papers");
            return -1;
        }
        std::string error;
        const int answer = detail::AnswerPaperCapability(queue->papers, capability, output, error);
        if (answer == -1) {
            Fail(error);
        } else {
            Succeed();
        }
        return answer;
    }

    SpoolerResult GetPrinterDriverDirectory(std::string& directory) override {
        t_own = false;
        return m_inner.GetPrinterDriverDirectory(directory);
    }

    // t_own says whether this layer or the inner spooler handled the thread's last call, and so
    // whose text applies.
    std::string LastErrorText() const override { return t_own ? t_error : m_inner.LastErrorText(); }

    // Matches the exact spelling, unlike Find, and returns a copy. It leaves t_own alone, so
    // asking does not disturb the last error text.
    std::optional<std::string> PortOf(std::string_view printerName) {
        const std::lock_guard lock(m_mutex);
        for (const ListedQueue& queue : m_queues) {
            if (queue.record.printerName == printerName && !IsForgotten(queue)) {
                return queue.record.portName;
            }
        }
        return std::nullopt;
    }

  private:
    // The queue by its exact name, else by a name differing only in ASCII case, as the
    // spooler finds it. The entries stay where they are while the scope lives (Forget only
    // marks one), so the pointer stays valid.
    const ListedQueue* Find(std::string_view name) {
        const std::lock_guard lock(m_mutex);
        // Two passes let an exact name win over an earlier entry that differs in case: with "Lab"
        // and "lab" listed, asking for "lab" gives the second.
        for (const ListedQueue& queue : m_queues) {
            if (queue.record.printerName == name && !IsForgotten(queue)) return &queue;
        }
        for (const ListedQueue& queue : m_queues) {
            if (EqualsIgnoreAsciiCase(queue.record.printerName, name) && !IsForgotten(queue)) {
                return &queue;
            }
        }
        return nullptr;
    }

    bool IsListedHandle(const PrinterHandle& handle) const {
        // The cast gives null for a null state or one of another class; such handles are treated
        // as the inner spooler's.
        const auto* state = dynamic_cast<const ListedHandleState*>(handle.State());
        return state != nullptr && state->Owner() == this;
    }

    const ListedQueue* Listed(const PrinterHandle& handle) {
        return IsListedHandle(handle) ? Find(handle.QueueName()) : nullptr;
    }

    // The call made on the inner spooler: with the handle itself when it is the inner one's,
    // else with the queue opened there.
    template <class Call>
    SpoolerResult Forward(const PrinterHandle& handle, Call call) {
        t_own = false;
        if (!IsListedHandle(handle)) return call(handle);
        // Opened anew for each forwarded call, so a listed handle holds nothing of the inner
        // spooler.
        PrinterHandle inner;
        if (SpoolerResult result = m_inner.OpenPrinter(handle.QueueName(), inner);
            result != SpoolerResult::Ok) {
            return result;
        }
        return call(inner);
    }

    void Forget(const std::string& name) {
        const std::lock_guard lock(m_mutex);
        // The same name may be added twice without harm, as IsForgotten looks for one match.
        m_forgotten.push_back(name);
    }

    // Call with m_mutex held, since Forget may be adding to m_forgotten on another thread.
    bool IsForgotten(const ListedQueue& queue) const {
        return std::find(m_forgotten.begin(), m_forgotten.end(), queue.record.printerName) !=
               m_forgotten.end();
    }

    static void Succeed() {
        t_own = true;
        t_error.clear();
    }
    static void Fail(std::string text) {
        t_own = true;
        t_error = std::move(text);
    }

    Spooler& m_inner;
    std::mutex m_mutex;
    const std::vector<ListedQueue> m_queues;
    std::vector<std::string> m_forgotten;

    // Thread-local members have to be static, so nested layers share them within a thread, while a
    // call on another thread cannot replace this thread's error text.
    static thread_local bool t_own;
    static thread_local std::string t_error;
};

thread_local bool ListingSpooler::t_own = false;
thread_local std::string ListingSpooler::t_error;

}  // namespace

// Gives nothing when the queue, its record, its driver or one of its paper tables cannot be read,
// or when it has too many papers. A failure of the DEVMODE, the fields or the paper count is
// recorded in the listing instead.
std::optional<ListedQueue> ListQueue(Spooler& spooler, std::string_view queueName) {
    ListedQueue listed;
    PrinterHandle handle;
    DriverInfo driver;
    if (spooler.OpenPrinter(queueName, handle) != SpoolerResult::Ok ||
        spooler.GetPrinter(handle, 2, listed.record) != SpoolerResult::Ok ||
        spooler.GetPrinterDriver(handle, 3, driver) != SpoolerResult::Ok) {
        return std::nullopt;
    }
    // The name the handle reports replaces the one in the record, as lookups go by it.
    listed.record.printerName = handle.QueueName();
    listed.monitorName = driver.monitorName;
    listed.devModeSize = spooler.DocumentProperties(handle, {}, {}, 0);
    // The 156 public bytes plus at most 65535 private ones, the limit of the 16-bit dmDriverExtra,
    // make 65691 the largest size accepted. Another size leaves devMode empty, as does a failed
    // read below.
    if (listed.devModeSize >= static_cast<std::int32_t>(kDevModePublicSize) &&
        listed.devModeSize <= static_cast<std::int32_t>(kDevModePublicSize) + 0xFFFF) {
        listed.devMode.assign(static_cast<std::size_t>(listed.devModeSize), 0);
        if (spooler.DocumentProperties(handle, listed.devMode, {}, DM_OUT_BUFFER) != IDOK) {
            listed.devMode.clear();
        }
    }
    const std::string& name = listed.record.printerName;
    const std::string& port = listed.record.portName;
    listed.fields = spooler.DeviceCapabilities(name, port, DC_FIELDS, {}, {});
    const int count = spooler.DeviceCapabilities(name, port, DC_PAPERS, {}, {});
    // Tested before the count is used to size the buffers.
    if (count > kMaxListedPapers) return std::nullopt;
    listed.papersFail = count < 0;
    if (count > 0) {
        const auto n = static_cast<std::size_t>(count);
        std::vector<std::uint8_t> numbers, sizes, names;
        if (!ReadCapability(spooler, name, port, DC_PAPERS, 2, n, numbers) ||
            !ReadCapability(spooler, name, port, DC_PAPERSIZE, 8, n, sizes) ||
            !ReadCapability(spooler, name, port, DC_PAPERNAMES, kPaperNameBytes, n, names)) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < n; ++i) {
            ListedPaper paper;
            // The byte buffers promise no alignment, hence memcpy. For i = 2 the number is at byte
            // 4, the width at 16 and the length at 20.
            std::memcpy(&paper.number, &numbers[i * 2], sizeof paper.number);
            std::memcpy(&paper.width, &sizes[i * 8], sizeof paper.width);
            std::memcpy(&paper.length, &sizes[i * 8 + 4], sizeof paper.length);
            const char* text = reinterpret_cast<const char*>(&names[i * kPaperNameBytes]);
            // A name that fills its field may have no NUL, so strnlen stops at the field's end.
            paper.name.assign(text, strnlen(text, kPaperNameBytes));
            listed.papers.push_back(std::move(paper));
        }
    }
    return listed;
}

// DefaultSpooler() is asked before the new layer is installed, so the layer does not forward to
// itself. m_spooler must be declared before m_previous, because members are initialised in
// declaration order.
ListedQueuesScope::ListedQueuesScope(std::vector<ListedQueue> queues)
    : m_spooler(std::make_unique<ListingSpooler>(DefaultSpooler(), std::move(queues))),
      m_previous(detail::ExchangeListedLayer(m_spooler.get())) {}

// The previous layer is back before m_spooler is destroyed. Nested scopes must end in reverse
// order, or the layer of an ended scope would be put back.
ListedQueuesScope::~ListedQueuesScope() {
    detail::ExchangeListedLayer(m_previous);
}

std::optional<std::string> ListedPortName(std::string_view printerName) {
    // Null when there is no layer and also while this thread asks afresh; the caller then gets
    // nullopt, as for an unlisted queue.
    auto* layer = dynamic_cast<ListingSpooler*>(detail::ListedLayer());
    return layer != nullptr ? layer->PortOf(printerName) : std::nullopt;
}

// Keeps the earlier flag so that objects nest on one thread: when the inner one ends, the flag
// stays set for the outer. Each must end on the thread that made it, since the flag is
// thread-local.
SpoolerAfresh::SpoolerAfresh() : m_previous(std::exchange(t_afresh, true)) {}

SpoolerAfresh::~SpoolerAfresh() {
    t_afresh = m_previous;
}

namespace detail {

Spooler* ExchangeListedLayer(Spooler* layer) {
    // The release half publishes the finished layer to threads that load the pointer with acquire
    // in ListedLayer.
    return g_layer.exchange(layer, std::memory_order_acq_rel);
}

Spooler* ListedLayer() {
    return t_afresh ? nullptr : g_layer.load(std::memory_order_acquire);
}

}  // namespace detail

}  // namespace platform
