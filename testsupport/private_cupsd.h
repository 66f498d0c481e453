// A private CUPS server for one test (testsupport/private-cupsd.sh): its own configuration,
// state and spool in a fresh temporary folder, listening on a free loopback port; CUPS_SERVER
// points at it while the object lives, and it is stopped and its folder removed at the end.
//
//   PrivateCupsd cupsd;
//   if (!cupsd.Running()) GTEST_SKIP() << cupsd.SkipReason();
//   ASSERT_EQ(cupsd.Lpadmin({"-p", "LS820", "-v", sim.PortName(), "-P", ppd, "-E"}), 0);
//
// Where no private cupsd can run (not root, cupsd not installed), Running() is false and
// SkipReason() says why; any other failure to start is a test failure (ADD_FAILURE).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class PrivateCupsd {
  public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool Running() const { return !m_server.empty(); }
    const std::string& SkipReason() const { return m_skipReason; }
    // "127.0.0.1:PORT"
    const std::string& Server() const { return m_server; }
    // The server's folder: conf/, log/ (access_log lists every request), state/, spool/.
    const std::filesystem::path& Folder() const { return m_base; }

    // Runs lpadmin (or another CUPS command: cupsdisable, lpoptions) against this server;
    // its exit status, -1 when it could not run.
    int Lpadmin(const std::vector<std::string>& args) const;
    int Run(const std::string& program, const std::vector<std::string>& args) const;

    // The sample driver's PPD for a model ("LS-820"), from the source tree.
    static std::filesystem::path SamplePpd(const std::string& model);

  private:
    std::filesystem::path m_base;
    std::string m_server;
    std::string m_skipReason;
    std::optional<std::string> m_savedServer;
};

}  // namespace testsupport
