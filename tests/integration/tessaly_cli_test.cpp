// tessaly-cli as a person runs it: against the simulator, through a fresh system root.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/printer_sim_process.h"
#include "testsupport/temp_system_root.h"

// Checks the command-line program by its exit status: each test starts a simulator, writes a
// spooler file naming a queue on its port, then runs the program as a child process, once per
// command. Start must come before the first command, since it sets up both the simulator and the
// queue. What one run stores in the simulator is there for the next, so the order of commands
// within a test matters.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs tessaly-cli (beside the test program) and returns its exit status.
int RunCli(std::vector<std::string> args) {
    const auto program =
        testsupport::PrinterSimProcess::ProgramPath().parent_path() / "tessaly-cli";
    // Both go in front, so argv[0] is the program path and a test's own leading option still
    // precedes its command, as in --quiet --max-bytes 5000 get.
    args.insert(args.begin(), {program.string(), "--quiet"});
    std::vector<char*> argv;
    // These pointers reach into the strings held by args, which must not change until the spawn
    // has returned.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // -1 lies outside the 0 to 255 of a real exit status, so a child ended by a signal can't pass
    // for an expected result.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// headerLength must be at least 20, because the data length goes little-endian into bytes 16 to
// 19: 7000 is 0x1B58, stored as 58 1B 00 00. The filler is written first and the fields over it.
Bytes PrinterFileBytes(uint16_t model, uint8_t headerLength, uint32_t dataLength) {
    Bytes bytes(headerLength + dataLength);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    bytes[1] = headerLength;
    bytes[2] = model & 0xFF;
    bytes[3] = model >> 8;
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    // The temporary stream closes the file at the end of this statement, so a command run next
    // sees all of it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

class TessalyCli : public ::testing::Test {
  protected:
    void Start(const std::vector<std::string>& faults = {}) {
        std::vector<std::string> args = {"--product-id", "0x2049", "--window", "2048"};
        args.insert(args.end(), faults.begin(), faults.end());
        m_sim = std::make_unique<testsupport::PrinterSimProcess>(args);
        ASSERT_TRUE(m_sim->Started());
        m_root.WriteSpooler(R"({"queues": [{"name": "QL Sim", "port": ")" + m_sim->PortName() +
                            R"(", "driver": "Velmora LS-820"}], "drivers": []})");
    }
    std::filesystem::path Work(const char* name) const { return m_root.Root() / name; }

    testsupport::TempSystemRoot m_root;
    // Declared after m_root and so destroyed before it: the root outlasts the simulator object.
    std::unique_ptr<testsupport::PrinterSimProcess> m_sim;
};

TEST_F(TessalyCli, ServicesAPrinterAndReportsEachOutcomeInItsExitStatus) {
    Start();
    const Bytes file = PrinterFileBytes(0x2049, 96, 7000);
    WriteBytes(Work("label.vx3"), file);
    WriteBytes(Work("other.vx3"), PrinterFileBytes(0x1111, 64, 100));
    WriteBytes(Work("short.vx3"), Bytes(20, 0));

    EXPECT_EQ(RunCli({"status", "QL Sim"}), 0);
    EXPECT_EQ(RunCli({"send", "QL Sim", Work("label.vx3")}), 0);
    EXPECT_EQ(RunCli({"send", "QL Sim", Work("other.vx3")}), 65) << "made for another model";
    EXPECT_EQ(RunCli({"send", "QL Sim", Work("short.vx3")}), 65);
    EXPECT_EQ(RunCli({"send", "QL Sim", Work("missing.vx3")}), 66);
    EXPECT_EQ(RunCli({"list", "QL Sim"}), 0);

    EXPECT_EQ(RunCli({"get", "QL Sim", "1", Work("back.vx3")}), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(Work("back.vx3")), file);
    EXPECT_EQ(RunCli({"get", "QL Sim", "1", Work("back.vx3")}), 73) << "no overwrite";
    EXPECT_EQ(RunCli({"get", "QL Sim", "9", Work("nine.vx3")}), 10);

    EXPECT_EQ(RunCli({"delete", "QL Sim", "1"}), 0);
    // A number just deleted gives the same 10 as one never stored, while 0 below gives the 64 of a
    // bad command line.
    EXPECT_EQ(RunCli({"delete", "QL Sim", "1"}), 10);
    EXPECT_EQ(RunCli({"mode", "QL Sim"}), 0);
    EXPECT_EQ(RunCli({"restart", "QL Sim"}), 0);

    EXPECT_EQ(RunCli({"status", "No Such Printer"}), 1);
    EXPECT_EQ(RunCli({"frobnicate", "QL Sim"}), 64);
    EXPECT_EQ(RunCli({"delete", "QL Sim", "0"}), 64);
}

TEST_F(TessalyCli, PrinterRefusalBecomesExitStatusSeven) {
    Start({"--fault", "refuse@header"});
    WriteBytes(Work("label.vx3"), PrinterFileBytes(0x2049, 64, 3000));
    EXPECT_EQ(RunCli({"send", "QL Sim", Work("label.vx3")}), 7);
    // The same simulator accepts the same file now, so the refusal struck once and left the queue
    // usable.
    EXPECT_EQ(RunCli({"send", "QL Sim", Work("label.vx3")}), 0);
}

// A printer whose list claims more than it holds: a claim beyond --max-bytes (4 GiB here) is
// refused before any memory is taken; one within it that the printer cannot back up ends as
// a receive that runs short, never as a file written.
TEST_F(TessalyCli, GetBoundsWhatAPrintersListClaims) {
    Start({"--list-claims-bytes", "4294967295"});
    WriteBytes(Work("label.vx3"), PrinterFileBytes(0x2049, 64, 3000));
    ASSERT_EQ(RunCli({"send", "QL Sim", Work("label.vx3")}), 0);
    EXPECT_EQ(RunCli({"get", "QL Sim", "1", Work("huge.vx3")}), 11);
    // The stored file is 64 + 3000 = 3064 bytes, under the 5000 allowed, so this refusal has to
    // come from the size the list claims.
    EXPECT_EQ(RunCli({"--max-bytes", "5000", "get", "QL Sim", "1", Work("huge.vx3")}), 11);
    EXPECT_FALSE(std::filesystem::exists(Work("huge.vx3")));

    Start({"--list-claims-bytes", "9000"});
    ASSERT_EQ(RunCli({"send", "QL Sim", Work("label.vx3")}), 0);
    EXPECT_EQ(RunCli({"get", "QL Sim", "1", Work("short.vx3")}), 5);
    EXPECT_FALSE(std::filesystem::exists(Work("short.vx3")));
    EXPECT_EQ(RunCli({"--max-bytes", "0", "get", "QL Sim", "1", Work("x.vx3")}), 64);
}

}  // namespace
