#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sendora/app/usage.h"
#include "sendora/app/vpk_transfer_app.h"
#include "sendora/job/unattended_transfer.h"
#include "sendora/resources/string_table.h"
#include "sendora/system/single_instance_lock.h"
#include "sendora/system/termination.h"
#include "testsupport/scripted_ui.h"

namespace fs = std::filesystem;

namespace {

// The scripted answers, and the console's cause lines in order with the messages.
class ConsoleLikeUi : public testsupport::ScriptedUi {
  public:
    sendora::MsgAnswer ShowMessage(std::string_view text, sendora::MsgIcon icon,
                                   sendora::MsgButtons buttons) override {
        lines.push_back("message:" + std::string(text));
        return ScriptedUi::ShowMessage(text, icon, buttons);
    }
    void ShowCause(std::string_view text) override {
        lines.push_back("cause:" + std::string(text));
    }

    std::vector<std::string> lines;
};

// The dialogs only record that they ran; the test keeps it beyond the run.
struct Recorder {
    ConsoleLikeUi ui;
    std::vector<std::string> dialogs;
    // Both dialogs return this: 1 lets the run end with 0, while -1 plays a dialog that could not
    // be shown.
    int dialogResult = 1;
};

// What start-up owns and destroys: forwards to the test's recorder.
class ForwardingFrontEnd : public sendora::FrontEnd {
  public:
    // Keeps a reference, so the recorder has to outlive the front end; the fixture's member does,
    // as the application object is local to Run.
    explicit ForwardingFrontEnd(Recorder& recorder) : m_recorder(recorder) {}
    sendora::UserInterface& Ui() override { return m_recorder.ui; }
    int RunMainDialog(const std::string& packagePath) override {
        m_recorder.dialogs.push_back(packagePath.empty() ? "main" : "main:" + packagePath);
        return m_recorder.dialogResult;
    }
    int RunSimpleDialog(const std::string& packagePath) override {
        m_recorder.dialogs.push_back("simple:" + packagePath);
        return m_recorder.dialogResult;
    }
    void RaiseFromOtherInstance() override {}

  private:
    Recorder& m_recorder;
};

// Fixture holding the values and logs behind the stubbed services. The stubs capture this and read
// the members when called, so a test may change m_printers, m_packages or m_jobResult at any point
// before Run. A whole service is replaced by assigning to m_services.
class StartupTest : public ::testing::Test {
  protected:
    // What start-up keeps of the unpacking ahead; notes when it lets go of it.
    struct Released {
        std::vector<std::string>& calls;
        // The place of this entry in the log shows when the last owner let go: after "result:..."
        // in a transferring run, after "reachable" when no printer was found.
        ~Released() { calls.push_back("unpack released"); }
    };

    void SetUp() override {
        sendora::ForceLanguage(sendora::Language::English);
        m_folder = fs::temp_directory_path() /
                   ("sendora-startup-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left this folder behind, together with its
        // lock file.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "present.vpk") << "zip";
        // Fixed to false, so the suite behaves the same when root runs it.
        m_services.isElevated = [] { return false; };
        m_services.connectPrinter = [this](const std::string& name, sendora::UserInterface&) {
            m_calls.push_back("connect:" + name);
        };
        m_services.countReachablePrinters = [this] {
            m_calls.push_back("reachable");
            return m_printers;
        };
        // The last path goes out through the parameter, which stays untouched when there is none:
        // /p/a.vpk and /p/b.vpk give 2 and /p/b.vpk.
        m_services.countPackages = [this](std::string& last) {
            m_calls.push_back("count");
            if (!m_packages.empty()) {
                last = m_packages.back();
            }
            return static_cast<int>(m_packages.size());
        };
        m_services.transferUnattended = [this](const std::string& path, sendora::UserInterface&) {
            m_calls.push_back("transfer:" + path);
            return m_jobResult;
        };
        m_services.showSimpleTransferResult = [this](int result, const std::string& path,
                                                     sendora::UserInterface&) {
            m_calls.push_back("result:" + std::to_string(result) + ":" + path);
        };
        // The cast to shared_ptr<void> keeps the deleter of Released, so dropping the last owner
        // still runs its destructor and logs the release, although the holder does not know the
        // type.
        m_services.startUnpacking = [this](const std::string& path,
                                           const sendora::TransferOptions&) {
            m_calls.push_back("unpack:" + path);
            return std::static_pointer_cast<void>(std::make_shared<Released>(m_calls));
        };
        // Keeps the runs apart from a program instance working elsewhere. Tests that play the
        // first instance build their lock from the same folder and name, or the two would not
        // collide.
        m_services.lockFolder = m_folder.string();
        m_services.lockName = "sendora";
    }
    void TearDown() override {
        sendora::ForceLanguage(std::nullopt);
        fs::remove_all(m_folder);
    }

    // Performs one complete start. The program path is put in front, so callers give only what
    // follows it. The application object dies on return, so what it alone owned is released before
    // the test reads the log.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "/opt/sendora/bin/sendora");
        sendora::CVPKTransferApp app(
            std::move(args),
            [this](bool unattended) {
                // Counts requests for a front end, so 0 proves that start-up did not even ask for
                // one. Run does not reset it.
                ++m_frontEndsMade;
                m_unattendedFrontEnd = unattended;
                return std::make_unique<ForwardingFrontEnd>(m_recorder);
            },
            m_services);
        return app.InitInstance();
    }
    std::string Present() const { return (m_folder / "present.vpk").string(); }
    std::vector<std::string> Texts() const { return m_recorder.ui.MessageTexts(); }

    fs::path m_folder;
    sendora::StartupServices m_services;
    Recorder m_recorder;
    std::vector<std::string> m_calls;
    std::size_t m_printers = 1;
    std::vector<std::string> m_packages;
    int m_jobResult = 0;
    int m_frontEndsMade = 0;
    bool m_unattendedFrontEnd = false;
};

TEST_F(StartupTest, AnElevatedRunEndsBeforeAnythingIsMadeOrShown) {
    m_services.isElevated = [] { return true; };
    // The transfer and the dialog end without a word; a caller waiting for a plan or a report
    // learns why in one line.
    const struct {
        std::vector<std::string> args;
        std::string stderrText;
    } cases[] = {
        {{"/trn", Present()}, ""},
        {{}, ""},
        {{"/trn", Present(), "--plan"},
         "sendora: refusing to run as root; run it as a normal user\n"},
        {{"--transfer", Present(), "--json"},
         "sendora: refusing to run as root; run it as a normal user\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Run(c.args), sendora::kExitRefusedRoot);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText);
        EXPECT_EQ(m_frontEndsMade, 0);
        EXPECT_TRUE(m_calls.empty());
        EXPECT_FALSE(fs::exists(m_folder / "sendora.lock"));
    }
    // The answers need nothing the root check guards.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), sendora::VersionText());
}

TEST_F(StartupTest, NoPrinterShows10027OnlyAndNeverCountsPackages) {
    m_printers = 0;
    EXPECT_EQ(Run({"/trn", Present()}), 1);  // the unattended run tells it
    // The package is unpacked beside the search and let go of unused.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"unpack:" + Present(), "connect:", "reachable",
                                                 "unpack released"}));
    EXPECT_EQ(Texts(), std::vector<std::string>{sendora::LoadString(sendora::ids::kNoPrinter)});
    EXPECT_EQ(m_recorder.ui.Messages().front().icon, sendora::MsgIcon::Error);

    m_calls.clear();
    EXPECT_EQ(Run({}), 0);  // an interactive run ends normally
    // No "unpack:" entry here, because an empty command line names no package to start on ahead.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"connect:", "reachable"}));
    EXPECT_TRUE(m_recorder.dialogs.empty());
}

// The causes follow message 10027 (a fault of the configuration comes before it), and what
// was said before is handed over so that it is not said again.
TEST_F(StartupTest, NoPrinterIsFollowedByItsCauses) {
    m_printers = 0;
    m_services.configurationFault = [] { return std::string("the server did not answer"); };
    std::vector<std::string> saidBefore;
    m_services.noPrinterCauses = [&saidBefore](const std::string& said) {
        saidBefore.push_back(said);
        return std::vector<std::string>{"Queue \"A\" was left out: it is hidden.", "second"};
    };
    EXPECT_EQ(Run({"/trn", Present()}), 1);
    const std::string noPrinter = sendora::LoadString(sendora::ids::kNoPrinter);
    EXPECT_EQ(m_recorder.ui.lines,
              (std::vector<std::string>{"cause:the server did not answer", "message:" + noPrinter,
                                        "cause:Queue \"A\" was left out: it is hidden.",
                                        "cause:second"}));
    EXPECT_EQ(saidBefore, std::vector<std::string>{"the server did not answer"});
}

// A plan touches no printer: it lists the printers without connecting, takes no instance lock,
// so it runs beside another instance, and removes no other run's temporary folder.
TEST_F(StartupTest, APlanListsWithoutConnectingAndRunsBesideAnotherInstance) {
    m_services.listPrinters = [this](sendora::UserInterface&) { m_calls.push_back("list"); };
    m_services.removeLeftovers = [this] { m_calls.push_back("remove"); };
    m_services.runTransfer = [this](const std::string& path,
                                    const sendora::TransferOptions& options,
                                    sendora::UserInterface&) {
        m_calls.push_back((options.plan ? "plan:" : "transfer:") + path);
        return 0;
    };
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
    EXPECT_EQ(Run({"/trn", Present(), "--plan"}), 0);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"unpack:" + Present(), "list", "reachable",
                                                 "count", "plan:" + Present(), "unpack released"}));
    // A transfer beside the first instance is still kept out.
    m_calls.clear();
    EXPECT_EQ(Run({"/trn", Present()}), sendora::kExitAlreadyRunning);
    EXPECT_TRUE(m_calls.empty());
}

// The exact log fixes the order: unpacking starts before the printer is connected, the packages
// beside the program are counted although the switch names the file, and the unpacked data is
// released only after the result is shown.
TEST_F(StartupTest, TheUnattendedRunTransfersWithoutADialogAndExitsWithTheJobResult) {
    m_packages = {"/opt/sendora/bin/beside.vpk"};  // the switch wins over the one package
    m_jobResult = 7;
    EXPECT_EQ(Run({"/TRN", Present()}), 7);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"unpack:" + Present(), "connect:", "reachable",
                                                 "count", "transfer:" + Present(),
                                                 "result:7:" + Present(), "unpack released"}));
    EXPECT_TRUE(m_recorder.dialogs.empty());
    EXPECT_TRUE(Texts().empty());  // the result's message is the job's to show
}

TEST_F(StartupTest, ATransferSwitchThatCannotBeReadEndsAsAUsageErrorBeforeAnythingIsMade) {
    const std::vector<std::vector<std::string>> cases = {
        {"--transfer"}, {"--json", "--transfer", ""}, {"--transfer", Present(), "--parallel", "0"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + " ... " + args.back());
        m_calls.clear();
        m_frontEndsMade = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Run(args), sendora::kExitUsage);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        // rfind from position 0 can match only at the very start, so 0 means that the line begins
        // with this prefix.
        EXPECT_EQ(stderrText.rfind("sendora: --", 0), 0u) << stderrText;
        EXPECT_EQ(m_frontEndsMade, 0);
        EXPECT_TRUE(m_calls.empty());
        EXPECT_FALSE(fs::exists(m_folder / "sendora.lock"));
    }
    // "/trn" alone keeps its specified course: an interactive start.
    ::testing::internal::CaptureStderr();
    EXPECT_NE(Run({"/trn"}), sendora::kExitUsage);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The last case of the loop left the counter at 0, so this 1 belongs to the interactive start.
    EXPECT_EQ(m_frontEndsMade, 1);
}

TEST_F(StartupTest, AMissingUnattendedPackageShows10100AndExits3) {
    const std::string missing = (m_folder / "gone.vpk").string();
    EXPECT_EQ(Run({"/trn", missing}), 3);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{sendora::LoadString(sendora::ids::kPackageNotFoundShort)});
    // Looks for this one entry only, so the test leaves open which services ran before the missing
    // file was noticed.
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "transfer:" + missing), 0);
    EXPECT_TRUE(m_recorder.dialogs.empty());
}

TEST_F(StartupTest, InteractiveRunsOpenTheDialogThePackageCountChooses) {
    struct Case {
        std::vector<std::string> packages;
        std::vector<std::string> args;
        std::string dialog;
    };
    // One package opens the simple dialog with its path; none or several open the main dialog
    // without one. The last two rows show that /trn needs a path and that -trn is not the switch,
    // so the count decides there too.
    const Case cases[] = {
        {{}, {}, "main"},
        {{"/p/one.vpk"}, {}, "simple:/p/one.vpk"},
        {{"/p/a.vpk", "/p/b.vpk"}, {}, "main"},
        {{}, {"/trn"}, "main"},                                      // no path: interactive
        {{"/p/one.vpk"}, {"-trn", Present()}, "simple:/p/one.vpk"},  // a path alone is ignored
    };
    for (const Case& c : cases) {
        m_packages = c.packages;
        m_recorder.dialogs.clear();
        EXPECT_EQ(Run(c.args), 0);
        EXPECT_EQ(m_recorder.dialogs, std::vector<std::string>{c.dialog});
    }
}

// A dialog result of -1 gets an exit status of its own instead of the 0 of a normal end.
TEST_F(StartupTest, ADialogThatCannotBeShownEndsNonZero) {
    m_recorder.dialogResult = -1;
    EXPECT_EQ(Run({}), sendora::kExitDialogUnavailable);
}

TEST_F(StartupTest, ASecondInstanceEndsWithoutConnecting) {
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
    int knocks = 0;
    first.SetKnockHandler([&knocks] { ++knocks; });
    // A dialog run raises the first one's dialog and ends normally; a script's run says that
    // another transfer runs, with its own status, and leaves the first one's window alone.
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(Run({"/trn", Present()}), sendora::kExitAlreadyRunning);
    EXPECT_EQ(Run({"--transfer", Present()}), sendora::kExitAlreadyRunning);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_frontEndsMade, 0);
    // Polls for about one second at most, 200 times 5 ms, and stops at the first knock.
    for (int i = 0; i < 200 && knocks == 0; ++i) ::usleep(5000);
    ::usleep(50000);  // room for a wrong knock of the unattended runs to arrive
    // Three runs but one knock: only the dialog run may have sent it.
    EXPECT_EQ(knocks, 1);
}

TEST_F(StartupTest, LeftoversAreRemovedUnderTheLockOnlyByTheFirstInstance) {
    int cleaned = 0;
    m_services.removeLeftovers = [&cleaned] { ++cleaned; };
    EXPECT_EQ(Run({"/trn", Present()}), 0);
    EXPECT_EQ(cleaned, 1);
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
    EXPECT_EQ(Run({"/trn", Present()}), sendora::kExitAlreadyRunning);
    EXPECT_EQ(cleaned, 1);
}

TEST_F(StartupTest, APlainPackagePathOpensTheMainDialogWithIt) {
    m_packages = {"/p/one.vpk"};  // the named package wins over the one beside the program
    EXPECT_EQ(Run({Present()}), 0);
    EXPECT_EQ(m_recorder.dialogs, std::vector<std::string>{"main:" + Present()});
    EXPECT_FALSE(m_unattendedFrontEnd);
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "transfer:" + Present()), 0);

    m_recorder.dialogs.clear();
    EXPECT_EQ(Run({"relative.vpk"}), 0);  // taken relative to the current directory
    EXPECT_EQ(m_recorder.dialogs,
              std::vector<std::string>{"main:" + (fs::current_path() / "relative.vpk").string()});

    // Two paths, or a path after a switch, keep their classic meaning.
    m_recorder.dialogs.clear();
    // Two paths do not form a plain package path, so the count of one decides and the simple
    // dialog opens.
    EXPECT_EQ(Run({Present(), Present()}), 0);
    EXPECT_EQ(m_recorder.dialogs, std::vector<std::string>{"simple:/p/one.vpk"});
}

// A request during the connection ends the run with 2 before any transfer or dialog. During the
// transfer the job's result decides: 0 stays 0, while 7 becomes 2.
TEST_F(StartupTest, ATerminationSignalEndsTheRunAsCancelled) {
    m_services.connectPrinter = [](const std::string&, sendora::UserInterface&) {
        sendora::RequestTermination();  // SIGTERM while the printers are looked for
    };
    EXPECT_EQ(Run({"/trn", Present()}), 2);
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "transfer:" + Present()), 0);
    EXPECT_TRUE(m_recorder.dialogs.empty());
    EXPECT_EQ(Run({}), 2);  // a dialog run too
    EXPECT_TRUE(m_recorder.dialogs.empty());

    // A run the signal could not stop any more keeps its result when it delivered all.
    m_services.connectPrinter = nullptr;
    m_services.transferUnattended = [](const std::string&, sendora::UserInterface&) {
        sendora::RequestTermination();
        return 0;
    };
    // The request lives outside the application object, so the one made by the runs above has to
    // be cleared before this run starts.
    sendora::ResetTerminationRequest();
    EXPECT_EQ(Run({"/trn", Present()}), 0);
    m_services.transferUnattended = [](const std::string&, sendora::UserInterface&) {
        sendora::RequestTermination();
        return 7;
    };
    sendora::ResetTerminationRequest();
    EXPECT_EQ(Run({"/trn", Present()}), 2);
    sendora::ResetTerminationRequest();
}

}  // namespace
