// The print spooler: the few Windows-shaped operations the printer code needs, behind an
// abstract interface so that other back ends (CUPS) can be added beside the described one
// (described_spooler.h), which reads <root>/spooler.json.
//
// Conventions
//   - No call throws. Record-returning calls give a SpoolerResult; DocumentProperties and
//     DeviceCapabilities return numbers shaped like their Windows counterparts (-1 on
//     failure). After a failure, LastErrorText() on the same thread says why.
//   - Records are returned by value and owned by the caller; buffers passed in are borrowed
//     for the call and are never written beyond their size.
//   - Printer names are UTF-8. OpenPrinter and DeviceCapabilities find a queue by its exact
//     name first, then by a name differing only in ASCII case (as the Windows spooler does).
//   - All operations are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devmode.h"

namespace platform {

enum class SpoolerResult {
    Ok,
    NotFound,         // no such queue (or the queue went away while a handle was open)
    AccessDenied,     // the queue refuses to be opened
    InvalidArgument,  // an unsupported level, flag set or command, or a too-small DEVMODE
    InvalidHandle,    // a handle that is not open, or from another back end
    Malformed,        // the spooler's description cannot be read as such (see LastErrorText)
    IoError,          // the description could not be read or written
};

// EnumPrinters flags. LOCAL lists the local queues, CONNECTIONS the connections to queues
// of other machines; NAME with an empty name lists the local machine's queues (with a name,
// the queues whose server name equals it, case ignored). The result is the union, in the
// spooler's order, each queue once.
inline constexpr std::uint32_t PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr std::uint32_t PRINTER_ENUM_CONNECTIONS = 0x00000004;
inline constexpr std::uint32_t PRINTER_ENUM_NAME = 0x00000008;

// Queue attribute bits (PrinterInfo::attributes).
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;

// DocumentProperties modes and results.
inline constexpr std::uint32_t DM_OUT_BUFFER = 2;
inline constexpr std::uint32_t DM_IN_BUFFER = 8;
inline constexpr int IDOK = 1;

// DeviceCapabilities indices.
inline constexpr std::uint16_t DC_FIELDS = 1;
inline constexpr std::uint16_t DC_PAPERS = 2;       // 16-bit paper numbers
inline constexpr std::uint16_t DC_PAPERSIZE = 3;    // {int32 width, int32 length}, 0.1 mm
inline constexpr std::uint16_t DC_PAPERNAMES = 16;  // 64-byte NUL-padded names
inline constexpr std::size_t kPaperNameBytes = 64;

// A queue record. What a level fills (other fields stay empty or 0):
//   level 2: all fields;
//   level 4: printerName, serverName, attributes;
//   level 5: printerName, portName, attributes.
struct PrinterInfo {
    std::optional<std::string> serverName;  // none for a queue of this machine
    std::string printerName;
    std::string portName;
    std::string driverName;
    std::uint32_t attributes = 0;       // PRINTER_ATTRIBUTE_* bits
    std::vector<std::uint8_t> devMode;  // the default DEVMODE: 156 bytes + private part
};

// A printer driver record, level 3.
struct DriverInfo {
    std::string name;
    std::optional<std::string> monitorName;  // the language monitor; none when it has none
};

// What a back end keeps for an open queue; it closes the queue when destroyed.
class PrinterHandleState {
  public:
    virtual ~PrinterHandleState() = default;
};

// An open queue (OpenPrinter). Move-only; destroying or Close() closes the queue.
class PrinterHandle {
  public:
    PrinterHandle() = default;
    PrinterHandle(std::string queueName, std::unique_ptr<PrinterHandleState> state)
        : m_queueName(std::move(queueName)), m_state(std::move(state)) {}
    PrinterHandle(PrinterHandle&&) noexcept = default;
    PrinterHandle& operator=(PrinterHandle&&) noexcept = default;

    bool IsOpen() const { return m_state != nullptr; }
    // The queue's name as the spooler spells it (which may differ in case from the name
    // that was asked for).
    const std::string& QueueName() const { return m_queueName; }
    void Close() {
        m_state.reset();
        m_queueName.clear();
    }
    // For back ends: their own state, or nullptr.
    PrinterHandleState* State() const { return m_state.get(); }

  private:
    std::string m_queueName;
    std::unique_ptr<PrinterHandleState> m_state;
};

class Spooler {
  public:
    virtual ~Spooler() = default;

    // Lists queues (EnumPrinters). flags: PRINTER_ENUM_* (at least one of the three);
    // level 2, 4 or 5. `printers` is replaced. InvalidArgument for other levels or flags.
    virtual SpoolerResult EnumPrinters(std::uint32_t flags, std::string_view name,
                                       std::uint32_t level, std::vector<PrinterInfo>& printers) = 0;

    // Opens a queue with no defaults. NotFound for an unknown name, AccessDenied when the
    // queue cannot be opened.
    virtual SpoolerResult OpenPrinter(std::string_view printerName, PrinterHandle& handle) = 0;

    // The queue's record; level 2 only.
    virtual SpoolerResult GetPrinter(const PrinterHandle& handle, std::uint32_t level,
                                     PrinterInfo& info) = 0;

    // Changes the queue (level 2, command 0). The described back end stores the record's
    // devMode as the queue's default DEVMODE and ignores the other fields. The devMode must
    // hold a valid public part (dmSize >= 156). Its private part is taken when its
    // dmDriverExtra equals the driver's private size and the buffer holds that many bytes at
    // dmSize; otherwise the stored private part is kept.
    virtual SpoolerResult SetPrinter(const PrinterHandle& handle, std::uint32_t level,
                                     const PrinterInfo& info, std::uint32_t command) = 0;

    // The queue's driver record; level 3 only. A driver the spooler does not know gives a
    // record with the driver's name and no monitor.
    virtual SpoolerResult GetPrinterDriver(const PrinterHandle& handle, std::uint32_t level,
                                           DriverInfo& info) = 0;

    // DocumentProperties for the queue of `handle`.
    //   mode 0: returns the DEVMODE size (156 + the driver's private size); buffers unused.
    //   DM_OUT_BUFFER: writes the queue's default DEVMODE into `output` (which must hold the
    //     full size); with DM_IN_BUFFER the fields set in the input's dmFields and its private
    //     part (when its dmDriverExtra equals the driver's) are merged in first.
    //   Returns IDOK for modes with DM_OUT_BUFFER or DM_IN_BUFFER, -1 on failure (a closed
    //   handle, an unknown mode bit, a too-small output, an input shorter than its header says).
    virtual int DocumentProperties(const PrinterHandle& handle, std::span<std::uint8_t> output,
                                   std::span<const std::uint8_t> input, std::uint32_t mode) = 0;

    // DeviceCapabilities of the queue `device` (the port is accepted for shape and not used).
    // With an empty `output` returns the count; otherwise also fills `output`, which must
    // hold count entries (else -1). DC_FIELDS returns the supported dmFields bits (no
    // output). Returns -1 for an unknown queue, an unsupported index, or DC_FIELDS on a
    // driver that refuses it. devMode may be empty; the described back end ignores it.
    virtual int DeviceCapabilities(std::string_view device, std::string_view port,
                                   std::uint16_t capability, std::span<std::uint8_t> output,
                                   std::span<const std::uint8_t> devMode) = 0;

    // The local printer-driver directory (GetPrinterDriverDirectory, level 1), without a
    // trailing slash.
    virtual SpoolerResult GetPrinterDriverDirectory(std::string& directory) = 0;

    // Why the last failing call on this thread failed ("" if it did not say).
    virtual std::string LastErrorText() const = 0;
};

enum class SpoolerBackEnd { Described, Cups };

// The back end the environment chooses (SENDORA_SPOOLER, read once per process:
// process_configuration.h): cups or described; unset (or any other value), the described
// spooler when <system root>/spooler.json exists, else CUPS.
SpoolerBackEnd ChosenSpoolerBackEnd();

// The process-wide spooler. Unless replaced, the back end ChosenSpoolerBackEnd() names at
// this call: the described spooler follows the system root of the moment (and notices every
// change of spooler.json), the CUPS spooler the CUPS server of the moment (cups_spooler.h).
Spooler& DefaultSpooler();

// Replaces the process-wide spooler (for tests); nullptr restores the described one. The
// caller keeps ownership and must keep it alive while it is installed.
void SetDefaultSpoolerForTesting(Spooler* spooler);

// The port name of the queue `printerName` (exact name first, then ASCII case ignored), from
// the process-wide spooler's level-5 list of local queues and connections. None when there
// is no such queue or the spooler cannot be read. Navrelio maps a printer name to its port
// with it.
std::optional<std::string> QueuePortName(std::string_view printerName);

}  // namespace platform
