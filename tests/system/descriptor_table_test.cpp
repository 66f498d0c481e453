#include "sendora/system/descriptor_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testsupport/open_descriptors.h"

namespace {

// The size of this process's descriptor table ("FDSize" of /proc/self/status); -1 unknown.
int TableSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
    }
    return -1;
}

using testsupport::OpenDescriptors;

// Runs `check` in a child (so the table of this process stays as it is) and gives its exit
// status: 0 when every expectation held, else the number of the first that failed.
template <typename Check>
int InChild(Check check) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(check());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(DescriptorTable, GrowsToTheCountAsFarAsTheLimitAllowsAndLeavesNothingOpen) {
    if (TableSize() < 0) GTEST_SKIP() << "no FDSize in /proc/self/status";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Twice the table the child starts with, when the limit has room for that.
    const int wanted = 2 * TableSize();
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(wanted) > limit.rlim_cur) {
        GTEST_SKIP() << "the descriptor limit is below " << wanted;
    }
    EXPECT_EQ(InChild([wanted] {
                  const int before = OpenDescriptors();
                  if (TableSize() >= wanted) return 1;
                  sendora::ReserveDescriptorTable(wanted);
                  if (TableSize() < wanted) return 2;
                  if (OpenDescriptors() != before) return 3;
                  return 0;
              }),
              0);
    // A count beyond the limit is held to it: no failure, nothing left open.
    EXPECT_EQ(InChild([] {
                  rlimit low{};
                  ::getrlimit(RLIMIT_NOFILE, &low);
                  low.rlim_cur = 100;
                  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 1;
                  const int before = OpenDescriptors();
                  sendora::ReserveDescriptorTable(100000);
                  if (OpenDescriptors() != before) return 3;
                  return 0;
              }),
              0);
}

}  // namespace
