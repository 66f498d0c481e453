/*
 * Builds what the transfer tests run on: printer files made byte by byte, zip packages, a private
 * temp folder and a described set of print queues. The job fixture points TMPDIR at its own
 * folder, so LeftoverTempFolders can tell what a job left behind. Describe writes the queues and
 * driver registrations under the temp root; Connect then opens the connection and empties the
 * records, so a test sees only its own job.
 */
#include "transfer_test_support.h"

#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "sendora/transfer/printer_connection.h"
#include "tools/sample-driver/demo_root.h"

namespace transfertest {

// Numbers are stored low byte first: the model in bytes 2 and 3, the data length in 16 to 19, so
// 1000 becomes E8 03 00 00. headerLength must be at least 1. A declaredLength replaces the real
// size, which lets a test announce more data than follows.
std::string PrinterFile(std::uint16_t modelId, std::uint8_t kind, std::string_view data,
                        std::uint8_t headerLength, std::optional<std::uint32_t> declaredLength) {
    std::string header(headerLength, '\0');
    header[0] = static_cast<char>(0x90);
    if (headerLength > 1) header[1] = static_cast<char>(headerLength);
    const std::uint32_t length = declaredLength.value_or(static_cast<std::uint32_t>(data.size()));
    // The length field ends at byte 19, so a shorter header has no room for these fields.
    if (headerLength >= 20) {
        header[2] = static_cast<char>(modelId & 0xFF);
        header[3] = static_cast<char>(modelId >> 8);
        header[7] = static_cast<char>(kind);
        for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<char>(length >> (8 * i));
        header[5] = 0x5A;  // bytes the program does not read still travel
    }
    if (headerLength > 40) header[40] = static_cast<char>(0xA5);
    return header + std::string(data);
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

bool BuildPackage(const std::filesystem::path& path, const std::vector<PackageEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const auto& entry : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
        // entries must stay alive and unchanged until then.
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (source == nullptr || zip_file_add(archive, entry.name.c_str(), source,
                                              ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over the source only when the add succeeds, so after a failure it
            // is freed here. zip_discard then drops the archive without writing it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

std::vector<std::string> LeftoverTempFolders(const std::filesystem::path& tempBase) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(tempBase, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("VPK", 0) == 0) names.push_back(name);
    }
    return names;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) m_saved = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    // A variable that was set but empty comes back empty; one that was not set is removed again.
    if (m_saved) {
        ::setenv(m_name.c_str(), m_saved->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

void TransferJobTest::SetUp() {
    m_tempBase = m_root.Root().parent_path() / "tmp";
    m_work = m_root.Root().parent_path() / "work";
    std::filesystem::create_directories(m_tempBase);
    std::filesystem::create_directories(m_work);
    m_tmpdir.emplace("TMPDIR", m_tempBase.string());

    m_connection.SetBinder(FakeDriver::Binder());

    m_driver.AddPrinter("QL A", {kModelA});
    m_driver.AddPrinter("QL B", {kModelB});
    m_driver.AddPrinter("QL C", {kModelA});
}

void TransferJobTest::TearDown() {
    // Restores TMPDIR while the temp root still exists, before the members are destroyed.
    m_tmpdir.reset();
}

void TransferJobTest::Describe(const PrinterSetup& setup) {
    using sampledriver::Queue;
    using sampledriver::RegisteredDriver;
    sampledriver::DemoSystem system;
    const auto queue = [](const char* name, const char* driver, bool online) {
        sampledriver::DemoQueue q = Queue(name, driver);
        q.attributes = online ? 0x800 : 0x400;  // bidirectional, or offline
        return q;
    };
    system.queues = {queue("QL A", "Velmora LS-820", setup.aOnline),
                     queue("QL B", "Velmora LS-1100", setup.bOnline),
                     queue("QL C", "Velmora LS-820", setup.cOnline)};
    auto driverA = RegisteredDriver("Velmora LS-820", kModelA);
    // Only the driver entry of QL A and QL C, which share a model, can get a change command.
    if (setup.changeCmdA) driverA.registration->values["TransferChangeCmd"] = *setup.changeCmdA;
    system.drivers = {driverA, RegisteredDriver("Velmora LS-1100", kModelB)};
    std::string error;
    ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
}

void TransferJobTest::Connect() {
    sendora::ConnectPrinter(m_connection, m_ui, "");
    m_ui.ClearRecord();
    m_driver.ClearRecord();
}

std::string TransferJobTest::Package(const std::string& name,
                                     const std::vector<PackageEntry>& entries) {
    const std::filesystem::path path = m_work / name;
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the path is
    // returned even after a failure.
    EXPECT_TRUE(BuildPackage(path, entries)) << path;
    return path.string();
}

}  // namespace transfertest
