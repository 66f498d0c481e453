// Where the platform finds its files, and the tick clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/debug_trace.h"
#include "platform/library.h"
#include "platform/process_configuration.h"
#include "platform/spooler.h"
#include "platform/system_root.h"
#include "platform/tick.h"
#include "testsupport/temp_system_root.h"

namespace {

namespace fs = std::filesystem;

// Checks that the platform derives its paths from one configured root and that its tick clock
// counts milliseconds. The root tests set environment variables and call
// RereadConfigurationForTesting before they expect a new root, since the process otherwise answers
// from what it read earlier. The clock tests measure a short sleep, then swap in a fixed source.
// Environment, configuration and tick source are shared by the whole process, so each test that
// changes one puts it back.
TEST(SystemRoot, PathsFollowTheConfiguredRoot) {
    testsupport::TempSystemRoot root;  // restores both variables at the end
    const char* savedHome = std::getenv("HOME");
    // Copied into a string because a later setenv may invalidate the pointer getenv returned. An
    // empty optional means HOME was unset, which differs from set but empty and is put back with
    // unsetenv.
    const std::optional<std::string> home =
        savedHome ? std::optional<std::string>(savedHome) : std::nullopt;

    ::setenv("SENDORA_SYSTEM_ROOT", "/srv/sendora", 1);

    platform::RereadConfigurationForTesting();
    EXPECT_EQ(platform::SystemRoot(), fs::path("/srv/sendora"));
    EXPECT_EQ(platform::SpoolerFilePath(), fs::path("/srv/sendora/spooler.json"));
    EXPECT_EQ(platform::MachineHivePath(), fs::path("/srv/sendora/registry/machine.reg"));
    EXPECT_EQ(platform::Machine64HivePath(), fs::path("/srv/sendora/registry/machine64.reg"));
    EXPECT_EQ(platform::DriverDirectory(), fs::path("/srv/sendora/drivers"));
    EXPECT_EQ(platform::DriverDirectory3(), fs::path("/srv/sendora/drivers/3"));
    EXPECT_EQ(platform::CommonFilesFolder(), fs::path("/srv/sendora/common"));
    ::setenv("SENDORA_SYSTEM_ROOT", "", 1);
    platform::RereadConfigurationForTesting();
    // An empty variable counts the same as an unset one, so both give the default root.
    EXPECT_EQ(platform::SystemRoot(), fs::path(platform::kDefaultSystemRoot));
    ::unsetenv("SENDORA_SYSTEM_ROOT");
    platform::RereadConfigurationForTesting();
    EXPECT_EQ(platform::SystemRoot(), fs::path(platform::kDefaultSystemRoot));
    // Installed, drivers' code sits in the private library folder beside the program's, never
    // under /etc.
    const fs::path prefix = platform::ProgramFolder().parent_path();
    // Runs while the root variable is unset: with a configured root both folders would lie under
    // that root, as checked above.
    for (const fs::path& code : {platform::DriverDirectory(), platform::CommonFilesFolder()}) {
        EXPECT_EQ(code.parent_path().filename(), "lumetta-sendora") << code;
        // The added slash makes the prefix end at a folder boundary, so "/usr" would not match
        // "/usrlocal".
        EXPECT_TRUE(code.string().starts_with(prefix.string() + "/")) << code;
        EXPECT_FALSE(code.string().starts_with("/etc/")) << code;
    }

    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // No reread comes before this call: the user's hive path follows HOME and XDG_CONFIG_HOME as
    // they are now.
    EXPECT_EQ(platform::UserHivePath(), fs::path("/cfg/lumetta-sendora/user.reg"));
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
    EXPECT_EQ(platform::UserHivePath(), fs::path("/home/someone/.config/lumetta-sendora/user.reg"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::UserHivePath(), fs::path("/home/someone/.config/lumetta-sendora/user.reg"));

    if (home) {
        ::setenv("HOME", home->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// The process reads its configuration once: a variable changed later is not seen until it
// is read again, for the root, the spooler choice and the debug trace alike.
TEST(SystemRoot, TheConfigurationIsReadOncePerProcess) {
    testsupport::TempSystemRoot root;  // restores the variables and reads them again
    const fs::path configured = platform::SystemRoot();
    ASSERT_EQ(configured, root.Root());
    ASSERT_EQ(platform::ChosenSpoolerBackEnd(), platform::SpoolerBackEnd::Described);
    const bool debug = platform::DebugTraceEnabled();
    ::setenv("SENDORA_SYSTEM_ROOT", "/srv/elsewhere", 1);
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    ::setenv("SENDORA_DEBUG", debug ? "0" : "1", 1);
    EXPECT_EQ(platform::SystemRoot(), configured);
    EXPECT_EQ(platform::SpoolerFilePath(), configured / "spooler.json");
    EXPECT_EQ(platform::ChosenSpoolerBackEnd(), platform::SpoolerBackEnd::Described);
    EXPECT_EQ(platform::DebugTraceEnabled(), debug);
    platform::RereadConfigurationForTesting();
    EXPECT_EQ(platform::SystemRoot(), fs::path("/srv/elsewhere"));
    EXPECT_EQ(platform::ChosenSpoolerBackEnd(), platform::SpoolerBackEnd::Cups);
    EXPECT_EQ(platform::DebugTraceEnabled(), !debug);
    ::unsetenv("SENDORA_DEBUG");
    if (debug) ::setenv("SENDORA_DEBUG", "1", 1);
}

TEST(TickClock, AdvancesWithTheMonotonicClockInMilliseconds) {
    const std::uint32_t start = platform::GetTickCount32();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x0000000E gives 30.
    const std::uint32_t elapsed = platform::GetTickCount32() - start;  // wraps like the counter
    EXPECT_GE(elapsed, 30u);
    // Loose enough for a busy machine, yet a clock counting microseconds would give at least 30000
    // and fail.
    EXPECT_LT(elapsed, 5000u);
}

std::uint32_t NearTheWrap() {
    return 0xFFFFFFF0u;
}

TEST(TickClock, TestSourceReplacesTheClockUntilReset) {
    platform::SetTickSourceForTesting(&NearTheWrap);
    EXPECT_EQ(platform::GetTickCount32(), 0xFFFFFFF0u);
    // A null source brings the real clock back; without this, later tests in the process would see
    // time stand still.
    platform::SetTickSourceForTesting(nullptr);
    EXPECT_NE(platform::GetTickCount32(), 0xFFFFFFF0u);
}

}  // namespace
