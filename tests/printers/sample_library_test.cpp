// The sample information library and its doubles, loaded as the program loads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/library.h"
#include "sendora/printers/driver_registration.h"
#include "testsupport/temp_system_root.h"
#include "tools/sample-driver/demo_root.h"

namespace {

namespace fs = std::filesystem;
using sendora::MyDeviceCapabilitiesFn;

// Opens copies of the built information libraries from a temporary folder and calls their exported
// capability function through a pointer. Load places a library and an optional JSON model file
// side by side, then hands back the open library together with the function looked up in it. The
// tests compare the answers for index 278 (product id) and index 269 (capability flags), where -1
// means there is no answer. The pointer can be called only while its library stays open, which is
// why the two are kept in one value.
struct LoadedCopy {
    platform::Library library;
    MyDeviceCapabilitiesFn fn = nullptr;
};

// GoogleTest builds a new fixture object for each test, so tests do not see each other's files,
// while repeated loads inside one test share the same folder.
class SampleLibraryTest : public ::testing::Test {
  protected:
    // A copy of a built library under `name` in the temporary root, with `models` beside it.
    LoadedCopy Load(const char* built, const std::string& name, const std::string* models) {
        const fs::path target = m_root.Root() / "lib" / name;
        fs::create_directories(target.parent_path());
        // The table test loads the same name once per case. Without the overwrite option the
        // second copy would throw because the target exists.
        fs::copy_file(platform::ProgramFolder() / built, target,
                      fs::copy_options::overwrite_existing);
        if (models != nullptr) {
            // The extension is replaced on a temporary path, so target still names the library:
            // VLLMMI01.so gets VLLMMI01.json beside it.
            m_root.WriteFile(fs::path(target).replace_extension(".json"), *models);
        }
        LoadedCopy copy;
        std::string error;
        copy.library = platform::Library::OpenPath(target, &error);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method must return
        // a LoadedCopy. A function that is not found is left null for the caller to check.
        EXPECT_TRUE(copy.library) << error;
        copy.fn = copy.library.Function<MyDeviceCapabilitiesFn>(sendora::kMyDeviceCapabilities);
        return copy;
    }

    testsupport::TempSystemRoot m_root;
};

struct AnswerCase {
    const char* what;
    const char* models;  // nullptr: no model file
    const char* driver;
    std::uint16_t index;
    std::int32_t expected;
};

TEST_F(SampleLibraryTest, AnswersFromTheModelFileBesideIt) {
    // LS-500 leaves out capFlags and still answers 0 for index 269. A missing productId is
    // different: index 278 then answers -1.
    const char* good = R"({"models": {"LS-820": {"productId": 4660, "capFlags": 262144},
                                       "LS-500": {"productId": 17}}})";
    const AnswerCase cases[] = {
        {"product id", good, "LS-820", 278, 4660},
        {"capability flags", good, "LS-820", 269, 262144},
        {"flags default to 0", good, "LS-500", 269, 0},
        {"unknown driver", good, "LS-999", 278, -1},
        {"driver names match exactly", good, "ls-820", 278, -1},
        {"unknown index", good, "LS-820", 1, -1},
        {"null driver name", good, nullptr, 278, -1},
        {"no model file", nullptr, "LS-820", 278, -1},
        {"not JSON", "{\"models\": {\"LS-820\": ", "LS-820", 278, -1},
        {"models not an object", R"({"models": [1]})", "LS-820", 278, -1},
        {"model not an object", R"({"models": {"LS-820": 5}})", "LS-820", 278, -1},
        {"id is text", R"({"models": {"LS-820": {"productId": "12"}}})", "LS-820", 278, -1},
        {"id negative", R"({"models": {"LS-820": {"productId": -5}}})", "LS-820", 278, -1},
        {"id too large", R"({"models": {"LS-820": {"productId": 4294967295}}})", "LS-820", 278, -1},
        {"id fractional", R"({"models": {"LS-820": {"productId": 1.5}}})", "LS-820", 278, -1},
        {"missing id", R"({"models": {"LS-820": {"capFlags": 1}}})", "LS-820", 278, -1},
        {"empty file", "", "LS-820", 269, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty string and no string are separate cases: "" writes an empty model file, while
        // nullptr makes Load write none.
        const std::string models = c.models ? c.models : "";
        LoadedCopy copy =
            Load(sampledriver::kSampleLibrary, "VLLMMI01.so", c.models ? &models : nullptr);
        ASSERT_NE(copy.fn, nullptr);
        EXPECT_EQ(copy.fn(c.driver, "", c.index, nullptr, nullptr), c.expected);
        // Closed before the next case copies over the same path; copy.fn must not be called from
        // here on.
        copy.library.Close();
        // Without this the case that has no model file would read the one left by the case before
        // it. When there is nothing to delete, remove returns false and does not throw.
        fs::remove(m_root.Root() / "lib" / "VLLMMI01.json");
    }
}

TEST_F(SampleLibraryTest, ACopyReadsTheModelFileOfItsOwnName) {
    const std::string own = R"({"models": {"LS-820": {"productId": 7}}})";
    const std::string other = R"({"models": {"LS-820": {"productId": 8}}})";
    m_root.WriteFile("lib/VLLMMI01.json", other);
    LoadedCopy copy = Load(sampledriver::kSampleLibrary, "VLLMMI07.so", &own);
    ASSERT_NE(copy.fn, nullptr);
    EXPECT_EQ(copy.fn("LS-820", "socket://127.0.0.1:9100", 278, nullptr, nullptr), 7);
}

// A program asking about many queues trusts a settled model file for a moment without looking
// at it; a later change to it (a rewrite of the same size, a removal) must still be seen.
TEST_F(SampleLibraryTest, ASettledModelFileIsStillSeenToChange) {
    // Both texts have the same length, so the later rewrite cannot be noticed by the file size.
    const std::string seven = R"({"models": {"LS-820": {"productId": 7}}})";
    const std::string eight = R"({"models": {"LS-820": {"productId": 8}}})";
    LoadedCopy rewritten = Load(sampledriver::kSampleLibrary, "VLLMMI01.so", &seven);
    LoadedCopy removed = Load(sampledriver::kSampleLibrary, "VLLMMI02.so", &seven);
    ASSERT_NE(rewritten.fn, nullptr);
    ASSERT_NE(removed.fn, nullptr);
    const auto ask = [](const LoadedCopy& copy) {
        return copy.fn("LS-820", "", 278, nullptr, nullptr);
    };
    EXPECT_EQ(ask(rewritten), 7);
    EXPECT_EQ(ask(removed), 7);

    // Settled: more than two whole seconds old by the file's own times.
    const fs::path folder = m_root.Root() / "lib";
    for (;;) {
        struct stat info {};
        ASSERT_EQ(::stat((folder / "VLLMMI02.json").c_str(), &info), 0);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Whole seconds are compared, so a difference of 3 is needed: written at 10.9 s, the file
        // passes at 13.0 s, when it is 2.1 s old. The second file was written last, so the first
        // is then old enough too.
        if (now.tv_sec - info.st_ctim.tv_sec > 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // These looks find both files settled and unchanged: from here on they are trusted.
    EXPECT_EQ(ask(rewritten), 7);
    EXPECT_EQ(ask(removed), 7);
    EXPECT_EQ(ask(rewritten), 7);

    m_root.WriteFile(folder / "VLLMMI01.json", eight);
    fs::remove(folder / "VLLMMI02.json");
    // Gives the moment of trust time to run out; the answers below depend on it lasting less than
    // this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(ask(rewritten), 8);
    EXPECT_EQ(ask(removed), -1);
}

TEST_F(SampleLibraryTest, Doubles) {
    const std::string models = R"({"models": {"LS-820": {"productId": 9, "capFlags": 3}}})";
    LoadedCopy failing = Load(sampledriver::kFailingLibrary, "LMFAIL01.so", &models);
    ASSERT_NE(failing.fn, nullptr);
    EXPECT_EQ(failing.fn("LS-820", "", 278, nullptr, nullptr), -1);
    EXPECT_EQ(failing.fn("LS-820", "", 269, nullptr, nullptr), -1);

    LoadedCopy tape = Load(sampledriver::kSpecialTapeLibrary, "LMTAPE01.so", &models);
    ASSERT_NE(tape.fn, nullptr);
    // The double adds bit 18 to the model's flags: 3 becomes 0x40003. The product id below passes
    // through unchanged.
    EXPECT_EQ(tape.fn("LS-820", "", 269, nullptr, nullptr), 3 | 0x40000);
    EXPECT_EQ(tape.fn("LS-820", "", 278, nullptr, nullptr), 9);

    LoadedCopy noExport = Load(sampledriver::kNoExportLibrary, "LMNOEXP1.so", &models);
    EXPECT_EQ(noExport.fn, nullptr);
}

}  // namespace
