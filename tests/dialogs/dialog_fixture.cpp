/*
 * Builds the surroundings of a dialog test: program and package folders under the test's root,
 * scripted message boxes, and a simulated printer reached through a written demo configuration.
 * SetUp comes first, as it creates the folders the other methods write to. A test then chooses a
 * working printer, a working one listed after a dead queue, or none; each choice writes the
 * configuration before it connects. TearDown undoes the process-wide settings so that they do not
 * carry over.
 */
#include "dialog_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <QCoreApplication>
#include <fstream>

#include "sendora/app/profile.h"
#include "sendora/common/path_functions.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "tests/signature/minisign_fixture.h"
#include "tools/sample-driver/demo_root.h"

namespace dialogs_test {

namespace fs = std::filesystem;

// Makes a zeroed 64-byte header followed by dataBytes of data. The model goes into bytes 2 and 3,
// low byte first, so 820 (0x0334) is stored as 34 03.
std::string PrinterFile(std::uint16_t modelId, std::uint32_t dataBytes, std::uint8_t kind) {
    std::string file(64, '\0');
    file[1] = 64;
    file[2] = static_cast<char>(modelId & 0xFF);
    file[3] = static_cast<char>(modelId >> 8);
    file[7] = static_cast<char>(kind);
    // The data length, also low byte first, in bytes 16 to 19: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) file[16 + i] = static_cast<char>((dataBytes >> (8 * i)) & 0xFF);
    // The bytes run 3, 10, 17 and so on, repeating after 256, so neighbours differ and a lost or
    // shifted byte would show.
    for (std::uint32_t i = 0; i < dataBytes; ++i) file.push_back(static_cast<char>(i * 7 + 3));
    return file;
}

bool WritePackage(const fs::path& path, const std::vector<PackageEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const PackageEntry& entry : entries) {
        // The last argument 0 means libzip neither copies nor frees the buffer. It is read in
        // zip_close, so the entries must live until then.
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (source == nullptr || zip_file_add(archive, entry.name.c_str(), source, 0) < 0) {
            // zip_file_add takes over the source just on success, so here it is still ours to
            // free. zip_discard drops the archive without writing it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

std::string Text(unsigned id) {
    return sendora::LoadString(id, sendora::Language::English);
}

// Fills the first "%s"; a text without one comes back unchanged.
std::string Text(unsigned id, const std::string& argument) {
    std::string text = Text(id);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

void DialogTest::SetUp() {
    sendora::ForceLanguage(sendora::Language::English);
    sendora::MessageBox::ArmScript();
    m_programFolder = m_root.Root() / "program";
    m_packages = m_root.Root() / "packages";
    fs::create_directories(m_programFolder);
    fs::create_directories(m_packages);
    sendora::SetProgramPathForTesting((m_programFolder / "sendora").string());
}

void DialogTest::TearDown() {
    // Leave no window or queued call behind for the next test.
    QCoreApplication::processEvents();
    // Cleared after the pending events have run, so a queued call still meets the test's own hooks
    // and script.
    sendora::CVPK_TransferDlg::SetFileDialogHook(nullptr);
    sendora::QtUserInterface::SetProgressObserver(nullptr);
    sendora::MessageBox::DisarmScript();
    sendora::SetProgramPathForTesting(std::nullopt);
    sendora::ForceLanguage(std::nullopt);
}

// simArgs follow the product id on the simulator's command line. A failed ASSERT leaves this
// method but does not stop the calling test.
void DialogTest::StartPrinter(const std::vector<std::string>& simArgs) {
    std::vector<std::string> args = {"--product-id", std::to_string(kModel)};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    m_sim = std::make_unique<testsupport::PrinterSimProcess>(args);
    ASSERT_TRUE(m_sim->Started());
    sampledriver::DemoSystem system;
    system.drivers.push_back(sampledriver::RegisteredDriver("Velmora LS-820", kModel));
    // The queue refers to its driver by name, so the two strings must match.
    system.queues.push_back(sampledriver::Queue("QL Office", "Velmora LS-820", m_sim->PortName()));
    std::string error;
    ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
    ASSERT_TRUE(sendora::ConnectPrinter(m_connection, m_ui, std::string()));
    // Connecting must raise no message, and the test begins with an empty list.
    ASSERT_EQ(TakeMessages(), std::vector<std::string>{});
}

void DialogTest::StartPrinterAfterADeadQueue() {
    m_sim = std::make_unique<testsupport::PrinterSimProcess>(
        std::vector<std::string>{"--product-id", std::to_string(kModel)});
    ASSERT_TRUE(m_sim->Started());
    // A loopback port bound once and closed again: nobody listens there.
    int refused = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port is still 0, so the kernel picks a free one, and getsockname reads it back.
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        refused = ntohs(address.sin_port);
        ::close(probe);
    }
    sampledriver::DemoSystem system;
    system.drivers.push_back(sampledriver::RegisteredDriver("Velmora LS-820", kModel));
    // The dead queue is listed first, while the connection below asks for the working one by name.
    system.queues.push_back(sampledriver::Queue("QL Back Room", "Velmora LS-820",
                                                "socket://127.0.0.1:" + std::to_string(refused)));
    system.queues.push_back(sampledriver::Queue("QL Office", "Velmora LS-820", m_sim->PortName()));
    std::string error;
    ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
    sendora::ConnectPrinter(m_connection, m_ui, "QL Office");
    TakeMessages();
}

void DialogTest::NoPrinter() {
    sampledriver::DemoSystem system;
    std::string error;
    ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
    // With no drivers or queues there is nothing to connect to, so the result is ignored and the
    // messages are dropped.
    sendora::ConnectPrinter(m_connection, m_ui, std::string());
    TakeMessages();
}

fs::path DialogTest::MakePackage(const std::string& name, std::uint32_t dataBytes) {
    const fs::path path = m_packages / name;
    // The file carries the same model as the simulated printer. EXPECT lets the path be returned
    // even if writing failed.
    EXPECT_TRUE(WritePackage(path, {{"Layout.vx3", PrinterFile(kModel, dataBytes)}}));
    return path;
}

void DialogTest::WriteIni(const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the file is complete on return;
    // earlier contents are replaced.
    std::ofstream(m_programFolder / "Sendora.ini", std::ios::binary) << text;
}

std::string DialogTest::StoredLastFilePath() const {
    return sendora::Profile::ForApplication().LastFilePath();
}

void DialogTest::StoreLastFilePath(const std::string& path) const {
    ASSERT_TRUE(sendora::Profile::ForApplication().SetLastFilePath(path));
}

void DialogTest::InstallTrustedKey() const {
    const std::filesystem::path keys = m_root.Root() / "trusted-keys.d";
    m_root.WriteFile(keys / "maker.pub", signaturetest::kPublicKey);
    // Set outright so that the modes do not depend on the umask: group and others can read but not
    // write.
    std::filesystem::permissions(keys, std::filesystem::perms(0755));
    std::filesystem::permissions(keys / "maker.pub", std::filesystem::perms(0644));
}

std::vector<std::string> DialogTest::TakeMessages() {
    std::vector<std::string> texts;
    for (const sendora::ShownMessage& shown : sendora::MessageBox::TakeShownMessages()) {
        texts.push_back(shown.text);
    }
    return texts;
}

int DialogTest::StoredFiles() const {
    if (!m_sim) return 0;
    std::error_code error;
    int count = 0;
    // With the error code, a store folder that cannot be opened counts as 0 files instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(m_sim->StoreFolder(), error)) {
        if (entry.is_regular_file()) ++count;
    }
    return count;
}

}  // namespace dialogs_test
