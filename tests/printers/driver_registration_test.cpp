// The drivers' registration lookup, the library search and the driver kinds.
#include "sendora/printers/driver_registration.h"

#include <dlfcn.h>

#include "printers_fixture.h"

namespace printers_test {
namespace {

using sampledriver::DemoRegistration;
using sampledriver::LibraryPlace;
using sendora::FindDriverInfoDll;

// Checks how a driver name leads to its info library: the registry lookup gives a library name and
// one of three answers, the library is then searched for in two folders, and DriverKind classifies
// the driver from its registration and its name. A test describes a DemoSystem, lets Write turn it
// into files under the temporary root, and then asks. Answers are kept only inside a
// DriverInfoScope, so outside one a test can write a new system and ask again.
constexpr char kAcme[] = "Acme Label Works";

// Only the company and the library differ between callers; what is not set here keeps the defaults
// of DemoRegistration.
DemoRegistration RegisteredWith(const char* company, const char* infoDll) {
    DemoRegistration r;
    r.company = company;
    r.infoDll = infoDll;
    r.productId = 0x1234;
    return r;
}

// An application key other than the built-in name is tried first, and the built-in company serves
// when that finds nothing. With the built-in name itself no other company is looked at. Both
// registrations are for LS-820 but name different libraries, so the library returned tells which
// of them answered.
TEST_F(PrintersTest, LookupFollowsTheApplicationKeyThenTheBuiltInCompany) {
    struct Case {
        const char* what;
        std::string appKey;
        bool acmeRegisters;     // the driver is also registered under Acme, with LMTAPE01
        bool builtInRegisters;  // ... and under the built-in company, with VLLMMI01
        int expected;
        const char* infoDll;
    };
    const Case cases[] = {
        {"app key is the built-in name: Acme is never looked at",
         std::string(sendora::kBuiltInCompanyName), true, true, sendora::kDriverRegistered,
         "VLLMMI01.so"},
        {"app key differs and registers the driver", kAcme, true, true, sendora::kDriverSpecialTape,
         "LMTAPE01.so"},
        {"app key differs, only the built-in company registers", kAcme, false, true,
         sendora::kDriverRegistered, "VLLMMI01.so"},
        {"app key differs and has no key at all", "No Such Maker", false, true,
         sendora::kDriverRegistered, "VLLMMI01.so"},
        {"app key differs in case only: the built-in key serves", "velmora industries, ltd.", false,
         true, sendora::kDriverRegistered, "VLLMMI01.so"},
        {"registered nowhere", kAcme, false, false, sendora::kDriverNotRegistered, ""},
        {"registered under Acme, app key is the built-in name",
         std::string(sendora::kBuiltInCompanyName), true, false, sendora::kDriverNotRegistered, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new system for each case. Write replaces what the case before left, or "registered
        // nowhere" would still find an old registration.
        DemoSystem system;
        // Another company's key is present in every case and must not change the answer.
        system.softwareKeys = {"Another Maker"};
        if (c.acmeRegisters) {
            system.registrations.push_back({"LS-820", RegisteredWith(kAcme, "LMTAPE01.so")});
        }
        if (c.builtInRegisters) {
            system.registrations.push_back(
                {"LS-820", RegisteredWith(sampledriver::kCompanyName, "VLLMMI01.so")});
        }
        Write(system);
        // The key is set through a free function and outlasts the call, so each case sets its own.
        sendora::SetApplicationRegistryKey(c.appKey);
        // Starts empty, so an expected "" means that the lookup filled nothing in.
        std::string infoDll;
        EXPECT_EQ(FindDriverInfoDll("LS-820", false, infoDll), c.expected);
        EXPECT_EQ(infoDll, c.infoDll);
    }
}

// One system holds a driver for each outcome. A library that is missing, lacks the export or is
// named by a path does not undo the registration: the driver still counts as registered and the
// library name is still returned.
TEST_F(PrintersTest, LookupAnswers) {
    DemoSystem system;
    system.registrations.push_back({"LS-820", DemoRegistration{}});
    DemoRegistration missing;
    missing.infoDll = "MISSING9.so";
    // The registration names a library, but no file is put in place for it.
    missing.place = LibraryPlace::Nowhere;
    system.registrations.push_back({"QL-missing", missing});
    DemoRegistration noValue;
    // The driver's key exists without the value that names the library, and that counts as not
    // registered.
    noValue.infoDll.reset();
    system.registrations.push_back({"QL-novalue", noValue});
    DemoRegistration common;
    common.infoDll = "LMTAPE01.so";
    common.place = LibraryPlace::CommonFiles;
    common.productId = 1;
    system.registrations.push_back({"QL-common", common});
    DemoRegistration noExport;
    noExport.infoDll = sampledriver::kNoExportLibrary;
    system.registrations.push_back({"QL-noexport", noExport});
    DemoRegistration outside;
    // Seen from drivers/3, this path leads to the VLLMMI01.so that is put there for LS-820. So the
    // file exists, and it is the path in the name that keeps it from being loaded.
    outside.infoDll = "../3/VLLMMI01.so";
    outside.place = LibraryPlace::Nowhere;
    system.registrations.push_back({"QL-outside", outside});
    system.registrations.push_back({"Canon QL", DemoRegistration{}});
    Write(system);

    struct Case {
        const char* driver;
        int expected;
        const char* infoDll;
    };
    const Case cases[] = {
        {"LS-820", sendora::kDriverRegistered, "VLLMMI01.so"},
        {"ls-820", sendora::kDriverNotRegistered, ""},  // key names must match exactly
        {"QL-missing", sendora::kDriverRegistered, "MISSING9.so"},
        {"QL-novalue", sendora::kDriverNotRegistered, ""},
        {"QL-common", sendora::kDriverSpecialTape, "LMTAPE01.so"},  // found in the common folder
        {"QL-noexport", sendora::kDriverRegistered, "LMNOEXP1.so"},
        {"QL-outside", sendora::kDriverRegistered, "../3/VLLMMI01.so"},  // never loaded
        {"Canon QL", sendora::kDriverNotRegistered, ""},                 // excluded prefix
        {"QL-unknown", sendora::kDriverNotRegistered, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        std::string infoDll;
        EXPECT_EQ(FindDriverInfoDll(c.driver, false, infoDll), c.expected);
        EXPECT_EQ(infoDll, c.infoDll);
    }
}

TEST_F(PrintersTest, LibrarySearchOrder) {
    // The same file name in the driver directory and the common folder: the driver directory
    // wins; the common folder serves when the driver directory lacks it; a name with a path
    // is never loaded.
    DemoSystem system;
    // The two files called LMX00001.so have different contents: the one in the driver directory
    // has the export and the one in the common folder has not. The export therefore shows which of
    // them was loaded.
    DemoRegistration inDrivers = RegisteredWith(sampledriver::kCompanyName, "LMX00001.so");
    inDrivers.libraryFile = sampledriver::kSpecialTapeLibrary;
    system.registrations.push_back({"QL-a", inDrivers});
    DemoRegistration inCommon = RegisteredWith(sampledriver::kCompanyName, "LMX00001.so");
    inCommon.libraryFile = sampledriver::kNoExportLibrary;
    inCommon.place = LibraryPlace::CommonFiles;
    system.registrations.push_back({"QL-b", inCommon});
    DemoRegistration onlyCommon = RegisteredWith(sampledriver::kCompanyName, "LMX00002.so");
    onlyCommon.libraryFile = sampledriver::kNoExportLibrary;
    onlyCommon.place = LibraryPlace::CommonFiles;
    system.registrations.push_back({"QL-c", onlyCommon});
    Write(system);

    const auto hasExport = [](const platform::Library& library) {
        return library.Symbol(sendora::kMyDeviceCapabilities) != nullptr;
    };
    const platform::Library first = sendora::LoadDriverInfoDll("LMX00001.so");
    ASSERT_TRUE(first);
    EXPECT_TRUE(hasExport(first));
    EXPECT_EQ(std::filesystem::path(first.Path()).parent_path(), m_root.Root() / "drivers" / "3");
    const platform::Library second = sendora::LoadDriverInfoDll("LMX00002.so");
    ASSERT_TRUE(second);
    EXPECT_FALSE(hasExport(second));
    // The file drivers/3/LMX00001.so exists and was loaded above by its plain name, so the folder
    // in the name is what makes this fail.
    EXPECT_FALSE(sendora::LoadDriverInfoDll("3/LMX00001.so"));
    EXPECT_FALSE(sendora::LoadDriverInfoDll(""));
    EXPECT_FALSE(sendora::LoadDriverInfoDll("NOSUCH01.so"));
}

// Follows one scope from start to end: a library is shared within it and with a nested scope, a
// lookup keeps its answer after the registry changes, and the end drops both. Handles are compared
// with each other, and equal handles mean one and the same load.
TEST_F(PrintersTest, ADriverInfoScopeSharesLookupsAndLibrariesUntilItEnds) {
    DemoSystem system;
    system.registrations.push_back(
        {"LS-820", RegisteredWith(sampledriver::kCompanyName, "VLLMMI01.so")});
    Write(system);
    // Only the path is carried out of the block. Keeping a library handle instead would hold the
    // library loaded and defeat the check after the scope.
    std::string libraryPath;
    {
        const sendora::DriverInfoScope scope;
        const sendora::SharedInfoLibrary first = sendora::UseDriverInfoDll("VLLMMI01.so");
        ASSERT_TRUE(first);
        libraryPath = first->Path();
        {
            const sendora::DriverInfoScope nested;
            EXPECT_EQ(sendora::UseDriverInfoDll("VLLMMI01.so"), first) << "loaded a second time";
        }
        // A failed load gives an empty handle and does not disturb the scope, which goes on
        // answering below.
        EXPECT_FALSE(sendora::UseDriverInfoDll("NOSUCH01.so"));

        std::string infoDll;
        ASSERT_EQ(FindDriverInfoDll("LS-820", false, infoDll), sendora::kDriverRegistered);
        Write(DemoSystem{});  // the registration goes; the scope keeps its answer
        // Cleared so that the name compared below can come only from the second lookup.
        infoDll.clear();
        EXPECT_EQ(FindDriverInfoDll("LS-820", false, infoDll), sendora::kDriverRegistered);
        EXPECT_EQ(infoDll, "VLLMMI01.so");
        EXPECT_EQ(FindDriverInfoDll("LS-500", false, infoDll), sendora::kDriverNotRegistered);
    }
    // The scope's end unloads the library and forgets its answers.
    EXPECT_EQ(dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    std::string infoDll;
    EXPECT_EQ(FindDriverInfoDll("LS-820", false, infoDll), sendora::kDriverNotRegistered);

    // Outside a scope every use is a load of its own.
    Write(system);
    const sendora::SharedInfoLibrary one = sendora::UseDriverInfoDll("VLLMMI01.so");
    const sendora::SharedInfoLibrary two = sendora::UseDriverInfoDll("VLLMMI01.so");
    ASSERT_TRUE(one && two);
    // Both handles are alive at this point, so they cannot be equal or different through reuse of
    // an address.
    EXPECT_NE(one, two);
}

TEST_F(PrintersTest, SixtyFourBitViewIsTriedOnlyUnderWow64) {
    DemoSystem system;
    DemoRegistration r;
    // Puts the registration in the 64-bit view, where a lookup in the default view does not find
    // it.
    r.view64 = true;
    system.registrations.push_back({"LS-820", r});
    Write(system);

    std::string infoDll;
    // FindDriverRegistration chooses the views itself and leaves the 64-bit one out here.
    // FindDriverInfoDll, in contrast, looks in the view its second argument names, whatever the
    // process is.
    EXPECT_EQ(sendora::FindDriverRegistration("LS-820", infoDll), sendora::kDriverNotRegistered);
    EXPECT_EQ(FindDriverInfoDll("LS-820", true, infoDll), sendora::kDriverRegistered);
    platform::SetWow64ForTesting(true);
    // The lookup before has filled the name in, so it is emptied to show that this call returns it
    // too.
    infoDll.clear();
    EXPECT_EQ(sendora::FindDriverRegistration("LS-820", infoDll), sendora::kDriverRegistered);
    EXPECT_EQ(infoDll, "VLLMMI01.so");
}

// Three things decide the kind: the name of the info library, a MiniDriver value that is a number
// other than 0, and the beginning of the driver's name. The drivers below vary one of these at a
// time.
TEST_F(PrintersTest, DriverKinds) {
    DemoSystem system;
    system.registrations.push_back({"QL-lib", DemoRegistration{}});
    DemoRegistration lowerCase;
    // A copy of the sample library under a lower-case name, which must be recognized just like
    // VLLMMI01.so.
    lowerCase.infoDll = "vllmmi02.so";
    lowerCase.libraryFile = sampledriver::kSampleLibrary;
    system.registrations.push_back({"QL-lower", lowerCase});
    DemoRegistration other;
    // This library does not make a driver a mini driver by itself. The next three use it too, so
    // with them MiniDriver alone decides.
    other.infoDll = sampledriver::kSpecialTapeLibrary;
    system.registrations.push_back({"QL-other", other});
    DemoRegistration mini;
    mini.infoDll = sampledriver::kSpecialTapeLibrary;
    mini.values["MiniDriver"] = std::uint32_t{1};
    system.registrations.push_back({"QL-mini", mini});
    DemoRegistration miniZero;
    miniZero.infoDll = sampledriver::kSpecialTapeLibrary;
    miniZero.values["MiniDriver"] = std::uint32_t{0};
    system.registrations.push_back({"QL-minizero", miniZero});
    DemoRegistration miniText;
    miniText.infoDll = sampledriver::kSpecialTapeLibrary;
    // The type counts as well as the value: the text "1" is not the number 1, and the driver stays
    // plain.
    miniText.values["MiniDriver"] = std::string("1");
    system.registrations.push_back({"QL-minitext", miniText});
    // Has both the name of a mobile driver and a registration with the default library. The
    // library decides, so the kind is not mobile.
    system.registrations.push_back({"Velmora QX-registered", DemoRegistration{}});
    Write(system);

    struct Case {
        const char* driver;
        std::uint8_t kind;
    };
    // The mobile prefix includes the hyphen and ignores case: "VELMORA QX-" with nothing after it
    // is mobile, "Velmora QX20" is plain. These drivers are recognized by name without being
    // registered.
    const Case cases[] = {
        {"QL-lib", sendora::kDriverKindLibraryMini},
        {"QL-lower", sendora::kDriverKindLibraryMini},
        {"QL-other", sendora::kDriverKindPlain},
        {"QL-mini", sendora::kDriverKindRegisteredMini},
        {"QL-minizero", sendora::kDriverKindPlain},
        {"QL-minitext", sendora::kDriverKindPlain},
        {"Velmora QX-20", sendora::kDriverKindMobile},
        {"velmora qx-20", sendora::kDriverKindMobile},
        {"VELMORA QX-", sendora::kDriverKindMobile},
        {"Velmora QX20", sendora::kDriverKindPlain},
        {"Velmora QX-registered", sendora::kDriverKindLibraryMini},
        {"Unknown", sendora::kDriverKindPlain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        EXPECT_EQ(sendora::DriverKind(c.driver), c.kind);
    }
}

// Kinds are kept under the exact driver name. Inside the scope "ql-mini" is therefore a new
// question, and it meets the registry that has been emptied by then.
TEST_F(PrintersTest, ADriverInfoScopeSharesDriverKindsWithTheirFaults) {
    DemoSystem system;
    DemoRegistration mini;
    mini.infoDll = sampledriver::kSpecialTapeLibrary;
    mini.values["MiniDriver"] = std::uint32_t{1};
    system.registrations.push_back({"QL-mini", mini});
    Write(system);
    {
        const sendora::DriverInfoScope scope;
        EXPECT_EQ(sendora::DriverKind("QL-mini"), sendora::kDriverKindRegisteredMini);
        Write(DemoSystem{});  // the registration goes; the scope keeps its answer
        EXPECT_EQ(sendora::DriverKind("QL-mini"), sendora::kDriverKindRegisteredMini);
        EXPECT_EQ(sendora::DriverKind("ql-mini"), sendora::kDriverKindPlain) << "another name";
    }
    EXPECT_EQ(sendora::DriverKind("QL-mini"), sendora::kDriverKindPlain) << "kept past the scope";

    // A fault of the registry reaches every asker in the scope, not only the first.
    m_root.WriteMachineHive(testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"x\"=bad\n"));
    // Opened after the hive is broken, so the first question meets the fault itself and the second
    // gets what the scope has kept.
    const sendora::DriverInfoScope scope;
    for (const char* asker : {"first", "second"}) {
        SCOPED_TRACE(asker);
        // A new string for each asker, so the first one's message cannot pass for the second
        // one's.
        std::string error;
        // Plain is also the answer for a driver that is not registered. The error text is what
        // tells a broken registry from that.
        EXPECT_EQ(sendora::DriverKind("QL-mini", &error), sendora::kDriverKindPlain);
        EXPECT_NE(error.find("machine.reg"), std::string::npos) << error;
    }
}

// The result is the same as for a driver registered nowhere, so a caller that needs to know about
// a broken hive has to pass the error string.
TEST_F(PrintersTest, MalformedHiveIsNamedNotHidden) {
    m_root.WriteMachineHive(testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"x\"=bad\n"));
    std::string infoDll;
    std::string error;
    EXPECT_EQ(FindDriverInfoDll("LS-820", false, infoDll, &error), sendora::kDriverNotRegistered);
    EXPECT_NE(error.find("machine.reg"), std::string::npos) << error;
}

}  // namespace
}  // namespace printers_test
