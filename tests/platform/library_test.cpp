// The library loader: caller's folders first, then the system, never the current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/library.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::Library;
namespace fs = std::filesystem;

// Both probe builds are copied under this one name, so only the folder decides which of them is
// loaded.
constexpr const char* kName = "libsendora_probe.so";

// Every test gets two fresh folders holding different builds of the same library: the one in
// m_first answers 1 and the one in m_second answers 2.
class LibraryTest : public ::testing::Test {
  protected:
    LibraryTest() {
        m_first = m_temp.Root() / "first";
        m_second = m_temp.Root() / "second";
        fs::create_directories(m_first);
        fs::create_directories(m_second);
        fs::copy_file(PROBE_A_PATH, m_first / kName);
        fs::copy_file(PROBE_B_PATH, m_second / kName);
    }

    // Gives -1 when the symbol is missing, which neither build returns. The library must still be
    // loaded during the call, as the function's code lives in it.
    static int ProbeValue(const Library& library) {
        auto probe = library.Function<int (*)()>("PlatformProbeValue");
        return probe != nullptr ? probe() : -1;
    }

    // Declared before the two paths, which are built from its root in the constructor body.
    testsupport::TempSystemRoot m_temp;
    fs::path m_first;
    fs::path m_second;
};

// Runs the test body with another current directory, restoring it afterwards.
class ScopedDirectory {
  public:
    // The old folder is saved in the initializer list, before the body changes it.
    explicit ScopedDirectory(const fs::path& folder) : m_saved(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedDirectory() { fs::current_path(m_saved); }

  private:
    fs::path m_saved;
};

// Sets a variable for one scope and puts back the earlier state, including the state of not being
// set at all.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once setenv changes the variable.
        if (const char* old = std::getenv(name)) m_saved = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_saved) {
            ::setenv(m_name, m_saved->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* m_name;
    // Empty when the variable was unset, which differs from a variable set to an empty string.
    std::optional<std::string> m_saved;
};

TEST_F(LibraryTest, FoldersAreTriedInTheCallersOrder) {
    const std::array<fs::path, 2> firstThenSecond = {m_first, m_second};
    const std::array<fs::path, 2> secondThenFirst = {m_second, m_first};
    // A folder that does not exist is passed over and the search goes on to the next one.
    const std::array<fs::path, 2> missingThenSecond = {m_temp.Root() / "absent", m_second};
    std::string error;
    Library a = platform::LoadLibrary(kName, firstThenSecond, &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(ProbeValue(a), 1);
    EXPECT_EQ(a.Path(), (m_first / kName).string());
    Library b = platform::LoadLibrary(kName, secondThenFirst, &error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(ProbeValue(b), 2);
    Library c = platform::LoadLibrary(kName, missingThenSecond, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(ProbeValue(c), 2);
}

TEST_F(LibraryTest, CurrentDirectoryIsNeverSearched) {
    // The current directory now really contains the library, so any lookup there would succeed and
    // fail the test. The guard goes out of scope before the fixture does, so the process has left
    // the temporary tree by then.
    ScopedDirectory inFirst(m_first);
    const std::array<fs::path, 2> relative = {fs::path("."), fs::path("")};
    std::string error;
    EXPECT_FALSE(platform::LoadLibrary(kName, {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::LoadLibrary(kName, relative, &error)) << "relative folders are skipped";

    // An empty LD_LIBRARY_PATH element means the current directory to the loader; then the
    // system search is not used at all, even for a library it would find elsewhere.
    ScopedEnv env("LD_LIBRARY_PATH", ":/nonexistent");
    // The next test loads this same name through the system search, so the refusal here comes from
    // the variable and not from a missing library.
    EXPECT_FALSE(platform::LoadLibrary("libm.so.6", {}, &error));
    EXPECT_NE(error.find("LD_LIBRARY_PATH"), std::string::npos) << error;
}

TEST_F(LibraryTest, SystemSearchFindsABareNameAfterTheFolders) {
    // This folder holds only the probe, so libm can come only from the system search that follows.
    const std::array<fs::path, 1> folders = {m_first};
    std::string error;
    Library libm = platform::LoadLibrary("libm.so.6", folders, &error);
    ASSERT_TRUE(libm) << error;
    // A library found by the system search reports the name it was asked for, whereas one found in
    // a folder reports its full path.
    EXPECT_EQ(libm.Path(), "libm.so.6");
    EXPECT_NE(libm.Symbol("cos"), nullptr);
    EXPECT_EQ(libm.Symbol("NoSuchSymbol"), nullptr);
}

TEST_F(LibraryTest, NamesThatAreNotBareAreRefused) {
    const std::array<fs::path, 1> folders = {m_first};
    for (const char* name : {"", ".", "..", "first/libsendora_probe.so", "/lib/libm.so.6"}) {
        std::string error;
        EXPECT_FALSE(platform::LoadLibrary(name, folders, &error)) << name;
        // The word "bare" proves that the name itself was refused; a search that merely found
        // nothing would not pass.
        EXPECT_NE(error.find("bare"), std::string::npos) << name;
    }
    std::string error;
    EXPECT_FALSE(Library::OpenPath(kName, &error)) << "a bare name is not a path";
    Library byPath = Library::OpenPath(m_second / kName, &error);
    ASSERT_TRUE(byPath) << error;
    EXPECT_EQ(ProbeValue(byPath), 2);
    EXPECT_FALSE(Library::OpenPath(m_temp.Root() / "absent.so", &error));
}

TEST_F(LibraryTest, OwnershipMovesAndCloseUnloads) {
    Library first = Library::OpenPath(m_first / kName);
    ASSERT_TRUE(first);
    Library moved = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is defined empty
    EXPECT_EQ(ProbeValue(moved), 1);
    // Assigning over a loaded library replaces it, so the probe's answer changes from 1 to 2.
    moved = Library::OpenPath(m_second / kName);
    EXPECT_EQ(ProbeValue(moved), 2);
    moved.Close();
    EXPECT_FALSE(moved);
    // A closed library must answer null by itself: glibc's dlsym takes a null handle as
    // RTLD_DEFAULT and would search the whole process.
    EXPECT_EQ(moved.Symbol("PlatformProbeValue"), nullptr);
}

TEST(ProgramPath, IsThisTestProgram) {
    fs::path program = platform::ProgramPath();
    EXPECT_TRUE(program.is_absolute());
    // Tied to the name of the test executable, so renaming that target means changing this line
    // too.
    EXPECT_EQ(program.filename(), "platform_tests");
    EXPECT_EQ(platform::ProgramFolder(), program.parent_path());
}

}  // namespace
