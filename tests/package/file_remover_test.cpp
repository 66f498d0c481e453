/*
 * Checks that files handed to a FileRemover are deleted and that the open descriptors passed along
 * are released. The tests keep weak pointers to those descriptors, which show when the last owner
 * is gone without keeping it alive. Finish marks the end: results are read after it, and a later
 * Remove deletes nothing but still drops its hold.
 */
#include "sendora/package/file_remover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

class FileRemoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folder.
        m_folder = fs::temp_directory_path() /
                   ("sendora-remover-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would otherwise bring in old files.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string File(const std::string& name) {
        const fs::path path = m_folder / name;
        // The temporary stream closes at the end of this statement, so the content is on file
        // before Hold opens it.
        std::ofstream(path) << name;
        return path.string();
    }
    // An open descriptor of `path`, held the way a job holds its open printer files.
    static std::shared_ptr<const platform::UniqueFd> Hold(const std::string& path) {
        return std::make_shared<const platform::UniqueFd>(::open(path.c_str(), O_RDONLY));
    }

    fs::path m_folder;
};

TEST_F(FileRemoverTest, RemovesWhatAnyThreadHandsOverAndLetsGoOfTheOpenFiles) {
    std::vector<std::string> paths;
    std::vector<std::weak_ptr<const platform::UniqueFd>> holds;
    std::vector<std::shared_ptr<const platform::UniqueFd>> owned;
    for (int i = 0; i < 41; ++i) {  // more than one batch, and a part of one
        paths.push_back(File(std::string("F").append(std::to_string(i))));
        owned.push_back(Hold(paths.back()));
        ASSERT_TRUE(owned.back()->Valid());
        holds.push_back(owned.back());
    }
    sendora::FileRemover remover;
    // Two senders hand over at once; each gives up its own hold.
    std::thread other([&] {
        // This thread takes the 20 odd indexes and the main thread the 21 even ones. No element of
        // owned is touched by both, so the moves need no lock.
        for (std::size_t i = 1; i < paths.size(); i += 2) {
            remover.Remove(paths[i], std::move(owned[i]));
        }
    });
    for (std::size_t i = 0; i < paths.size(); i += 2) remover.Remove(paths[i], std::move(owned[i]));
    // Joined before Finish, since a file handed over after Finish would stay in place.
    other.join();
    remover.Finish();

    EXPECT_EQ(remover.Removed(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_FALSE(fs::exists(paths[i])) << paths[i];
        EXPECT_TRUE(holds[i].expired()) << paths[i];
    }
}

TEST_F(FileRemoverTest, ALinkGoesWithoutItsTargetAndNothingIsTakenAfterTheEnd) {
    const std::string target = File("target");
    const fs::path link = m_folder / "link";
    fs::create_symlink(target, link);
    const std::string late = File("late");
    auto lateHold = Hold(late);
    const std::weak_ptr<const platform::UniqueFd> lateWatch = lateHold;

    sendora::FileRemover remover;
    remover.Remove(link.string(), nullptr);
    remover.Finish();
    // is_symlink looks at the link itself, where exists would follow it to the target.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));

    // Once finished, an entry stays for the folder's removal, and the hold is let go at once.
    remover.Remove(late, std::move(lateHold));
    EXPECT_TRUE(fs::exists(late));
    EXPECT_TRUE(lateWatch.expired());
    // Still 1: the link was counted, the late file was not.
    EXPECT_EQ(remover.Removed(), 1u);
}

}  // namespace
