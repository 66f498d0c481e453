// The per-user hive is never lost: a writer killed at any moment, or one that runs out of
// disk, leaves the previous hive whole.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hive_payload.h"
#include "platform/registry.h"
#include "testsupport/temp_system_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::RegResult;

// The generation the hive holds now; fails the test when the hive is not whole.
std::optional<std::uint32_t> StoredGeneration() {
    RegKey key;
    std::string error;
    RegResult opened = RegKey::Open(platform::RegRoot::CurrentUser, hivetest::kKey,
                                    platform::RegView::Default, key, &error);
    EXPECT_EQ(opened, RegResult::Ok) << error;
    if (opened != RegResult::Ok) return std::nullopt;
    std::string text;
    EXPECT_EQ(key.QueryString(hivetest::kValue, text), RegResult::Ok);
    std::optional<std::uint32_t> generation = hivetest::GenerationOf(text);
    EXPECT_TRUE(generation.has_value()) << "damaged payload of " << text.size() << " bytes";
    return generation;
}

void WriteGeneration(std::uint32_t generation) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(platform::RegRoot::CurrentUser, hivetest::kKey,
                             platform::RegView::Default, key),
              RegResult::Ok);
    ASSERT_EQ(key.SetString(hivetest::kValue, hivetest::Payload(generation)), RegResult::Ok);
}

// Starts the writer; with a file-size limit, the child gets it before the program runs.
pid_t StartWriter(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit) {
    std::vector<char*> argv;
    std::string program = HIVE_WRITER_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (fileSizeLimit) {
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    return child;
}

std::size_t TemporaryFiles(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".user.reg.", 0) == 0) ++count;
    }
    return count;
}

TEST(HiveDurability, WriterKilledAtRandomMomentsLeavesAWholeHive) {
    testsupport::TempSystemRoot root;
    WriteGeneration(0);
    const fs::path folder = root.ConfigHome() / "lumetta-sendora";
    // Kills spread over twice the time a writer takes to start and write once, so they land
    // before, inside and between writes however slow the build (sanitizers) or the machine is.
    const auto started = std::chrono::steady_clock::now();
    const pid_t timed = StartWriter({"once", "0"}, std::nullopt);
    ASSERT_GT(timed, 0);
    int timedStatus = 0;
    ASSERT_EQ(::waitpid(timed, &timedStatus, 0), timed);
    const auto onceUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    std::mt19937 random(12345);
    std::uniform_int_distribution<long long> delayUs(0, std::max<long long>(2 * onceUs, 30000));
    std::uint32_t seen = 0;
    std::uint32_t advanced = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = StartWriter({"loop", std::to_string(seen + 1)}, std::nullopt);
        ASSERT_GT(writer, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        const std::optional<std::uint32_t> now = StoredGeneration();
        ASSERT_TRUE(now.has_value()) << "round " << round;
        EXPECT_GE(*now, seen) << "round " << round;
        if (*now > seen) ++advanced;
        seen = *now;
        // Leftovers of killed writers never pile up: each write clears the earlier ones.
        EXPECT_LE(TemporaryFiles(folder), 1u) << "round " << round;
    }
    // The kills did land both between and inside writes.
    EXPECT_GT(advanced, 0u);
}

TEST(HiveDurability, FullDiskLeavesThePreviousHiveWhole) {
    testsupport::TempSystemRoot root;
    WriteGeneration(7);
    const fs::path folder = root.ConfigHome() / "lumetta-sendora";
    const rlim_t limits[] = {0, 1, 4096, hivetest::kFillerBytes / 2, hivetest::kFillerBytes};
    for (rlim_t limit : limits) {
        // Writes fail with EFBIG: the writer reports the failure and removes its temporary file.
        const pid_t failing = StartWriter({"once", "8", "ignore-xfsz"}, limit);
        int status = 0;
        ASSERT_EQ(::waitpid(failing, &status, 0), failing);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << limit << ": " << status;
        EXPECT_EQ(StoredGeneration(), 7u) << limit;
        EXPECT_EQ(TemporaryFiles(folder), 0u) << limit;

        // With SIGXFSZ's default action the writer dies mid-write instead.
        const pid_t killed = StartWriter({"once", "8"}, limit);
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << limit << ": " << status;
        EXPECT_EQ(StoredGeneration(), 7u) << limit;
    }
    // With room again the next write succeeds and clears what the killed writers left.
    const pid_t writer = StartWriter({"once", "9"}, std::nullopt);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(StoredGeneration(), 9u);
    EXPECT_EQ(TemporaryFiles(folder), 0u);
}

}  // namespace
