// sendora-demo-root, run as the demo and the end-to-end tests run it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/library.h"
#include "platform/registry.h"
#include "printers_fixture.h"
#include "sendora/printers/driver_registration.h"
#include "sendora/printers/printer_list.h"

// Runs the sendora-demo-root program as a child process and then inspects, from the test's own
// process, the root it filled. The results are read through the same printer list, registry and
// driver lookup that the application code offers, so a run counts as good when those can use its
// files. Bad input is judged by the exit status alone, apart from one check that nothing was
// written outside the root. The child gets this process's environment.
extern char** environ;

namespace printers_test {
namespace {

// Runs sendora-demo-root with `args`; its exit status, or -1 when it could not run.
int RunDemoRoot(std::vector<std::string> args) {
    // The full path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
    const std::string program = (platform::ProgramFolder() / "sendora-demo-root").string();
    args.insert(args.begin(), program);
    // These pointers lead into the strings of args, so args must not change until the child is
    // started. That is why the program name is inserted first.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    // The argument list has no count; a null pointer marks its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Error output of the child is dropped, which keeps the refused runs from filling the test
    // log. Standard output is left as it is.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // Waiting also makes sure that the child has finished writing before the caller looks at its
    // files. A child ended by a signal has no exit status and counts as -1, which none of the
    // tests expects.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(PrintersTest, DemoRootFromTheCommandLine) {
    const std::string root = m_root.Root().string();
    // Model numbers may be given in hexadecimal or decimal: 22136 is the 0x5678 expected for QL
    // Store below.
    ASSERT_EQ(RunDemoRoot({"--queue", "QL Office=Velmora LS-820@socket://127.0.0.1:9101", "--queue",
                           "QL Store=Velmora LS-1100@socket://127.0.0.1:9102", "--queue",
                           "Plain=Other Label@socket://127.0.0.1:9103", "--model",
                           "Velmora LS-820=0x1234", "--model", "Velmora LS-1100=22136,0x40000",
                           "--driver-value", "Velmora LS-820:TransferChangeCmd=1", root}),
              0);

    sendora::CPrinterList list;
    ASSERT_TRUE(list.Refresh());
    const auto& printers = list.Printers();
    // Three entries, but not one for each queue. Plain uses a driver that no --model option
    // registers and gets none, while QL Store gets a second one for special tape.
    ASSERT_EQ(printers.size(), 3u);
    EXPECT_EQ(printers[0]->GetPrinterName(), "QL Office");
    EXPECT_EQ(printers[0]->m_szPortName, "socket://127.0.0.1:9101");
    EXPECT_EQ(printers[0]->GetProductId(), 0x1234u);
    EXPECT_EQ(printers[1]->GetPrinterName(), "QL Store");
    EXPECT_EQ(printers[1]->GetProductId(), 0x5678u);
    EXPECT_EQ(printers[2]->GetPrinterName(), "QL Store" + sendora::SpecialTapeSuffix());

    platform::RegKey key;
    // The driver's key ends in the driver's name, and the value from --driver-value is found there
    // as a number.
    ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine,
                                     "SOFTWARE\\Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\"
                                     "Velmora LS-820",
                                     platform::RegView::Default, key),
              platform::RegResult::Ok);
    std::uint32_t value = 0;
    EXPECT_EQ(key.QueryDword("TransferChangeCmd", value), platform::RegResult::Ok);
    EXPECT_EQ(value, 1u);
}

TEST_F(PrintersTest, DemoRootFromADescription) {
    // This input allows more than the spooler's own file does: attributes may be the text "0x800",
    // which the spooler refuses in spooler.json, and drivers carry a register block. The Refresh
    // below succeeds only if the program has turned this into what the spooler reads.
    m_root.WriteFile("demo.json", R"({
      "softwareKeys": ["Another Maker"],
      "queues": [{"name": "Office", "driver": "Velmora LS-820", "attributes": "0x800",
                  "devmode": {"fields": 2, "paperSize": 256, "private": "00000000000000000400"}}],
      "drivers": [{"name": "Velmora LS-820", "privateSize": 10,
                   "papers": [{"number": 256, "name": "62mm", "width": 620, "length": 1000}],
                   "register": {"infoDll": "LMX00009.so", "library": "LMTAPE01.so",
                                "place": "common", "productId": "0x42",
                                "values": {"TransferUI": 1, "Note": "text",
                                           "Blob": {"hex": "0A0b"}}}}],
      "registrations": [{"driver": "Velmora LS-64", "view64": true}]
    })");
    ASSERT_EQ(
        RunDemoRoot({"--config", (m_root.Root() / "demo.json").string(), m_root.Root().string()}),
        0);
    // The "place" of common leads here, and the .json file bears the name of the library.
    EXPECT_TRUE(std::filesystem::exists(m_root.Root() / "common/Velmora/Lumetta Editor/" /
                                        "LMX00009.json"));
    // The registration with view64 goes to a hive file of its own.
    EXPECT_TRUE(std::filesystem::exists(m_root.Root() / "registry/machine64.reg"));

    sendora::CPrinterList list;
    ASSERT_TRUE(list.Refresh());
    ASSERT_EQ(list.Printers().size(), 2u);  // the plain entry and its special-tape entry
    EXPECT_EQ(list.Printers()[0]->GetProductId(), 0x42u);
    // 0x10042 is 0x42 with 0x10000 added, so both entries share the low 16 bits.
    EXPECT_EQ(list.Printers()[1]->GetProductId(), 0x10042u);

    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine,
                                     "SOFTWARE\\Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\"
                                     "Velmora LS-820",
                                     platform::RegView::Default, key),
              platform::RegResult::Ok);
    platform::RegValue blob;
    ASSERT_EQ(key.QueryValue("Blob", blob), platform::RegResult::Ok);
    EXPECT_EQ(blob.type, platform::REG_BINARY);
    // The hex text is read two digits at a time and in either case: "0A0b" gives 0A and 0B.
    EXPECT_EQ(blob.data, (std::vector<std::uint8_t>{0x0A, 0x0B}));
    std::string text;
    EXPECT_EQ(key.QueryString("Note", text), platform::RegResult::Ok);
    EXPECT_EQ(text, "text");
    std::string infoDll;
    // No queue uses this driver, so it is looked up directly; true asks for the 64-bit view.
    EXPECT_EQ(sendora::FindDriverInfoDll("Velmora LS-64", true, infoDll),
              sendora::kDriverRegistered);
}

// Tells two exit statuses apart: 2 for a command line that makes no sense, and 1 for a proper one
// whose work fails, for instance on a bad or missing file.
TEST_F(PrintersTest, DemoRootRefusesBadInput) {
    const std::string root = (m_root.Root() / "out").string();
    m_root.WriteFile("bad.json", R"({"queues": [{"name": "Office", "attributes": "many"}]})");
    m_root.WriteFile("escape.json",
                     R"({"drivers": [{"name": "QL", "register": {"infoDll": "../evil.so"}}]})");
    std::filesystem::create_directories(m_root.Root() / "empty");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{}, 2},
        {{"--queue", "no-driver", root}, 2},
        {{"--model", "QL=twelve", root}, 2},
        {{"--driver-value", "QL:TransferUI", root}, 2},
        {{"--bogus", "x", root}, 2},
        {{root, "second-root"}, 2},
        {{"--config", (m_root.Root() / "bad.json").string(), root}, 1},
        {{"--config", (m_root.Root() / "escape.json").string(), root}, 1},
        {{"--config", (m_root.Root() / "missing.json").string(), root}, 1},
        {{"--library-dir", (m_root.Root() / "empty").string(), "--model", "QL=1", root}, 1},
    };
    for (const auto& c : cases) {
        // The child's messages are dropped, so the arguments are what identifies a failing case.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(RunDemoRoot(c.args), c.status);
    }
    // The root given was the folder out, so a file here would lie one step outside it.
    EXPECT_FALSE(std::filesystem::exists(m_root.Root() / "evil.so"));
}

}  // namespace
}  // namespace printers_test
