/*
 * Counts the package files lying beside the program and checks which dialog that count leads to.
 * The fixture fills a temporary folder and makes it the program's folder; the tests then call the
 * count and, separately, pass a number to ChooseRunMode. Exactly one package leads to the simple
 * dialog, none or several to the main one, and the unattended switch overrides both.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sendora/app/run_mode.h"
#include "sendora/common/path_functions.h"

namespace fs = std::filesystem;

namespace {

class PackagesBesideProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("sendora-runmode-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // The program's own file lies in the searched folder too and must not add to the count.
        Touch("sendora");
        sendora::SetProgramPathForTesting((m_folder / "sendora").string());
    }
    void TearDown() override {
        sendora::SetProgramPathForTesting(std::nullopt);
        fs::remove_all(m_folder);
    }
    void Touch(const std::string& name) { std::ofstream(m_folder / name) << "x"; }
    // The argument is written to only when a package is found, so its earlier content tells
    // whether the search touched it.
    int Count(std::string& last) { return sendora::CountPackagesBesideProgram(last); }

    fs::path m_folder;
};

TEST_F(PackagesBesideProgram, NoPackageLeavesThePathAndOpensTheMainDialog) {
    Touch("notes.txt");
    Touch("a.vpkx");  // only the extension vpk counts
    std::string last = "unchanged";
    EXPECT_EQ(Count(last), 0);
    EXPECT_EQ(last, "unchanged");
    EXPECT_EQ(sendora::ChooseRunMode(0, false), sendora::RunMode::MainDialog);
}

TEST_F(PackagesBesideProgram, OnePackageInAnyCaseOpensTheSimpleDialogForIt) {
    Touch("Labels.VPK");
    std::string last;
    EXPECT_EQ(Count(last), 1);
    EXPECT_EQ(last, (m_folder / "Labels.VPK").string());
    EXPECT_EQ(sendora::ChooseRunMode(1, false), sendora::RunMode::SimpleDialog);
}

TEST_F(PackagesBesideProgram, TwoPackagesOpenTheMainDialog) {
    Touch("a.vpk");
    Touch("b.vpk");
    std::string last;
    EXPECT_EQ(Count(last), 2);
    // A folder listing has no guaranteed order, so either package may be the one reported last.
    EXPECT_TRUE(last == (m_folder / "a.vpk").string() || last == (m_folder / "b.vpk").string());
    EXPECT_EQ(sendora::ChooseRunMode(2, false), sendora::RunMode::MainDialog);
}

TEST_F(PackagesBesideProgram, AFolderNamedLikeAPackageIsNotCounted) {
    // The name alone would match; the entry must also not be a folder, or the count would be 2 and
    // the path could name the folder.
    fs::create_directory(m_folder / "folder.vpk");
    Touch("only.vpk");
    std::string last;
    EXPECT_EQ(Count(last), 1);
    EXPECT_EQ(last, (m_folder / "only.vpk").string());
}

TEST(RunModeChoice, TheSwitchWinsOverAnyPackageCount) {
    for (int count : {0, 1, 2}) {
        EXPECT_EQ(sendora::ChooseRunMode(count, true), sendora::RunMode::Unattended) << count;
    }
}

}  // namespace
