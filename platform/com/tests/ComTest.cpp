/*
 * Tests the component layer end to end: GUID parsing and printing, creating objects from a
 * registered test server, error codes and per-thread error information, unloading of unused
 * libraries, and the regsvr tool. Each ComLayer test points the registry environment variable at a
 * store in its own temporary folder, so registrations never carry over between tests. The later
 * tests copy a client, its libraries and the test server into program folders and run the client
 * as a child process. This checks when a folder's class list takes precedence over the user's
 * store.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "ComBase.h"
#include "Registry.h"
#include "TestServer.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Every test gets its own registry store in a fresh folder.
class ComLayer : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the process id and the test name, so separate tests and parallel
        // runs never share a store.
        m_folder = fs::temp_directory_path() / ("comtest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first discards anything left by an earlier run with the same process id and
        // test name.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
    }
    void TearDown() override
    {
        // Lets server libraries with no live objects unload before the folder holding the store is
        // removed.
        CoFreeUnusedLibraries();
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }
    // Points the class at a library without going through its own registration.
    void RegisterPath(const CLSID& clsid, const std::string& path)
    {
        TRegistry registry(THive::ClassesRoot);
        // Passing true creates the key path when it is missing; the default value of
        // InprocServer32 names the library that creation loads.
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", path));
    }
    static int RunRegsvr(const std::string& arguments)
    {
        // std::system returns a wait status, so callers only compare it with zero; all output is
        // discarded.
        return std::system((std::string(REGSVR_PATH) + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    fs::path m_folder;
};

} // namespace

TEST(Guid, ParsesAndPrintsTheRegistryForm)
{
    // The lower-case digits here check that parsing ignores case.
    constexpr GUID guid = MakeGuid("{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(guid.Data1, 0x00112233u);
    EXPECT_EQ(guid.Data2, 0x4455);
    EXPECT_EQ(guid.Data3, 0x6677);
    EXPECT_EQ(guid.Data4[0], 0x88);
    EXPECT_EQ(guid.Data4[7], 0xFF);
    // Printing upper-cases the digits and adds braces, so this parse-then-print is not an exact
    // round trip of the input text.
    EXPECT_EQ(GuidToString(guid), "{00112233-4455-6677-8899-AABBCCDDEEFF}");

    GUID parsed;
    EXPECT_TRUE(TryParseGuid("00112233-4455-6677-8899-AABBCCDDEEFF", parsed));
    EXPECT_EQ(parsed, guid);
    // These are rejected in order: empty text, an unmatched opening brace, one digit short, a
    // non-hex digit, and a wrong separator.
    for (const char* bad : {"", "{00112233-4455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-AABBCCDDEEF",
                            "0011223X-4455-6677-8899-AABBCCDDEEFF", "00112233+4455-6677-8899-AABBCCDDEEFF"})
        EXPECT_FALSE(TryParseGuid(bad, parsed)) << bad;
}

TEST_F(ComLayer, CreatesARegisteredObjectAndCallsIt)
{
    // regsvr writes into this test's store because the child process inherits the environment
    // variable set in SetUp.
    ASSERT_EQ(RunRegsvr(TEST_SERVER_PATH), 0);
    TComPtr<ITestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, counter.Receive()), S_OK);
    EXPECT_EQ(counter->Add(40), S_OK);
    EXPECT_EQ(counter->Add(2), S_OK);
    std::int32_t total = 0;
    EXPECT_EQ(counter->Total(&total), S_OK);
    EXPECT_EQ(total, 42);

    // Each creation gives a new object.
    TComPtr<ITestCounter> second;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, second.Receive()), S_OK);
    EXPECT_EQ(second->Total(&total), S_OK);
    // The second object starts from zero, so separate instances share no count.
    EXPECT_EQ(total, 0);
}

TEST_F(ComLayer, RegistrationWritesTheClassEntriesAndUnregistrationRemovesThem)
{
    ASSERT_EQ(RunRegsvr(TEST_SERVER_PATH), 0);
    TRegistry registry(THive::ClassesRoot);
    const std::string classKey = "CLSID\\" + GuidToString(CLSID_TestCounter);
    ASSERT_TRUE(registry.OpenKeyReadOnly(classKey));
    EXPECT_EQ(registry.ReadString("").Value, "Test Counter Object");
    ASSERT_TRUE(registry.OpenKeyReadOnly(classKey + "\\InprocServer32"));
    // The registered path is canonical, so it is compared with the canonical form of the build
    // path.
    EXPECT_EQ(registry.ReadString("").Value, fs::canonical(TEST_SERVER_PATH).string());
    EXPECT_FALSE(registry.ValueExists("ThreadingModel"));
    ASSERT_TRUE(registry.OpenKeyReadOnly("TestServer.Counter\\Clsid"));
    EXPECT_EQ(registry.ReadString("").Value, GuidToString(CLSID_TestCounter));
    registry.CloseKey();

    ASSERT_EQ(RunRegsvr(std::string("-u ") + TEST_SERVER_PATH), 0);
    EXPECT_FALSE(registry.KeyExists(classKey));
    EXPECT_FALSE(registry.KeyExists("TestServer.Counter"));
    TComPtr<ITestCounter> counter;
    // After unregistration, creation fails as not registered rather than with a load error.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, counter.Receive()), REGDB_E_CLASSNOTREG);
}

TEST_F(ComLayer, CreationFailuresReturnCodesAndLeaveTheReason)
{
    struct Case {
        const char* name;
        std::string path; // empty: not registered
        HRESULT expected;
        const char* reason;
    };
    // The "not a library" case names the store file itself, which RegisterPath has just written:
    // the path exists but cannot be loaded.
    const Case cases[] = {
        {"not registered", "", REGDB_E_CLASSNOTREG, "is not registered"},
        {"library missing", (m_folder / "libgone.so").string(), CO_E_DLLNOTFOUND, "Cannot load the server library"},
        {"not a library", (m_folder / "registry.reg").string(), CO_E_DLLNOTFOUND, "Cannot load the server library"},
        {"not a server", NOT_A_SERVER_PATH, CO_E_ERRORINDLL, "has no DllGetClassObject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store, so only its own registration is visible.
        fs::remove(m_folder / "registry.reg");
        if (!c.path.empty())
            RegisterPath(CLSID_TestCounter, c.path);
        // A non-null sentinel checks that every failure writes null to the out pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, &object), c.expected);
        EXPECT_EQ(object, nullptr);
        // ErrorMessage for the returned code carries the reason the failed creation left behind.
        EXPECT_THAT(ErrorMessage(c.expected), HasSubstr(c.reason));
    }
}

TEST_F(ComLayer, UnknownClassOrInterfaceOfARealServerFails)
{
    constexpr CLSID other = MakeGuid("{00000000-1111-2222-3333-444444444444}");
    RegisterPath(other, TEST_SERVER_PATH);
    TComPtr<ITestCounter> counter;
    // The library loads, but its factory does not know this class.
    EXPECT_EQ(CoCreateInstance(other, nullptr, IID_ITestCounter, counter.Receive()), CLASS_E_CLASSNOTAVAILABLE);

    RegisterPath(CLSID_TestCounter, TEST_SERVER_PATH);
    // Here other serves as an interface id: the class exists but does not offer it, and the out
    // pointer stays empty.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, other, counter.Receive()), E_NOINTERFACE);
    EXPECT_FALSE(counter);
    int outer = 0; // never touched: the factory refuses any outer object
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, reinterpret_cast<IUnknown*>(&outer), IID_ITestCounter,
                               counter.Receive()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(ComLayer, AFailingMethodReturnsUnexpectedWithErrorInformation)
{
    RegisterPath(CLSID_TestCounter, TEST_SERVER_PATH);
    TComPtr<ITestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, counter.Receive()), S_OK);
    // Fail leaves error information for the calling thread and returns E_UNEXPECTED.
    EXPECT_EQ(counter->Fail(u"Still cleaning..."), E_UNEXPECTED);
    TErrorInfo info;
    ASSERT_TRUE(GetErrorInfo(info));
    EXPECT_EQ(info.Interface, IID_ITestCounter);
    EXPECT_EQ(info.Source, u"Test.Counter");
    EXPECT_EQ(info.Description, u"Still cleaning...");
    EXPECT_EQ(info.HelpContext, 0u);
    EXPECT_FALSE(GetErrorInfo(info)) << "reading the error information takes it";

    TComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(counter->QueryInterface(IID_ISupportErrorInfo, support.Receive()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestCounter), S_OK);
    // Total with a null out pointer fails the same way, and ErrorMessage returns the description
    // the method left instead of generic text.
    EXPECT_EQ(counter->Total(nullptr), E_UNEXPECTED);
    EXPECT_EQ(ErrorMessage(E_UNEXPECTED), "no place for the total");
}

TEST_F(ComLayer, ErrorInformationBelongsToTheCallingThread)
{
    // The fields are, in order, interface, source, description and help context; the last member
    // is left default.
    SetErrorInfo({IID_IUnknown, u"here", u"main thread", 0, {}});
    bool otherSawIt = true;
    std::thread([&] {
        TErrorInfo info;
        // The fresh thread must not see the main thread's error information.
        otherSawIt = GetErrorInfo(info);
    }).join();
    EXPECT_FALSE(otherSawIt);
    // The first ErrorMessage takes the stored description, so the second call falls back to the
    // standard text for the code.
    EXPECT_EQ(ErrorMessage(E_FAIL), "main thread");
    EXPECT_EQ(ErrorMessage(E_FAIL), HResultText(E_FAIL));
}

TEST_F(ComLayer, ALibraryStaysLoadedWhileItsObjectsLive)
{
    RegisterPath(CLSID_TestCounter, TEST_SERVER_PATH);
    TComPtr<ITestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, counter.Receive()), S_OK);
    // A live object keeps its library loaded, so nothing is freed.
    EXPECT_EQ(CoFreeUnusedLibraries(), 0);
    EXPECT_EQ(counter->Add(1), S_OK);
    counter.Reset();
    // Releasing the last object lets exactly one library unload.
    EXPECT_EQ(CoFreeUnusedLibraries(), 1);
    // And it loads again on the next creation.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, counter.Receive()), S_OK);
}

TEST_F(ComLayer, RegsvrRegistersTheServersOfAFolderAndReportsFailures)
{
    // Each of these must give a non-zero status: a missing file, a library without the entry
    // points, a folder with no server library, and an empty argument.
    EXPECT_NE(RunRegsvr((m_folder / "libmissing.so").string()), 0);
    EXPECT_NE(RunRegsvr(NOT_A_SERVER_PATH), 0);
    EXPECT_NE(RunRegsvr(m_folder.string()), 0) << "a folder without servers";
    EXPECT_NE(RunRegsvr(""), 0);
}

// ---------------------------------------------------------------- the class list of a program folder

namespace {

constexpr const char* TestServerName = "libtestserver.so";

// A program folder of its own: the client, the libraries it needs and, when
// asked, the test server and a class list with the given text.
fs::path MakeProgramFolder(const fs::path& folder, bool withServer, const std::string& classList)
{
    fs::create_directories(folder);
    // The client and the libraries it needs are copied so it runs from this folder; copy_file
    // fails on an existing file, so each folder must be new.
    for (const char* file : {SERVER_OF_CLASS_PATH, COM_LIBRARY_PATH, REGISTRY_LIBRARY_PATH})
        fs::copy_file(file, folder / fs::path(file).filename());
    if (withServer)
        fs::copy_file(TEST_SERVER_PATH, folder / TestServerName);
    // An empty classList means no list file at all, not an empty file.
    if (!classList.empty())
        std::ofstream(folder / ClassListFileName) << classList;
    return folder;
}

std::string ClassListNaming(const std::string& library)
{
    // This is a minimal registry-export text naming only the InprocServer32 default value of the
    // test class, with CRLF line ends.
    return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(CLSID_TestCounter)
           + "\\InprocServer32]\r\n@=\"" + library + "\"\r\n";
}

struct TClientRun {
    int ExitCode = -1;
    std::string Output; // the library that made the object, or the error message
};

TClientRun RunClient(const fs::path& folder)
{
    const fs::path out = folder / "client.out";
    // The client's standard output and error both go to one file, and only its first line is kept.
    const std::string command = (folder / fs::path(SERVER_OF_CLASS_PATH).filename()).string() + " >" + out.string()
                                + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // A client ended by a signal reports -1, the same as the default of TClientRun.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, line};
}

} // namespace

TEST_F(ComLayer, AProgramFolderUsesTheServersOfItsOwnClassList)
{
    // The user's store names the server of another folder.
    const fs::path other = m_folder / "other";
    fs::create_directories(other);
    fs::copy_file(TEST_SERVER_PATH, other / TestServerName);
    // The other folder's server is named by its canonical absolute path, as a normal registration
    // writes it.
    const std::string otherServer = fs::canonical(other / TestServerName).string();

    struct Case {
        const char* name;
        bool withServer;
        std::string classList;   // empty: none
        bool userStore;          // the user's store names the other folder's server
        int exitCode;
        std::string output;      // "own": the folder's own server; else what the output holds
    };
    // A usable own list wins over the user's store, with or without a ./ prefix. A missing,
    // unparsable or classless list falls back to the store. A list naming an absent library fails
    // instead of falling back.
    const Case cases[] = {
        {"own list, store names another folder", true, ClassListNaming(TestServerName), true, 0, "own"},
        {"own list, empty store", true, ClassListNaming(TestServerName), false, 0, "own"},
        {"own list with ./ name", true, ClassListNaming(std::string("./") + TestServerName), true, 0, "own"},
        {"no list", true, "", true, 0, otherServer},
        {"list that cannot be parsed", true, "not a registry file\n[", true, 0, otherServer},
        {"list without the class", true, "Windows Registry Editor Version 5.00\r\n", true, 0, otherServer},
        {"listed library missing", false, ClassListNaming(TestServerName), true, 1, "installation is damaged"},
        {"no list, empty store", true, "", false, 1, "is not registered"},
    };
    // The index gives every case a new program folder, since copy_file will not overwrite.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_folder / "registry.reg");
        if (c.userStore)
            RegisterPath(CLSID_TestCounter, otherServer);
        const fs::path folder
            = MakeProgramFolder(m_folder / ("program" + std::to_string(index++)), c.withServer, c.classList);
        const TClientRun run = RunClient(folder);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
        // In the "own" cases the client prints the canonical path of the library it loaded.
        if (c.output == "own")
            EXPECT_EQ(run.Output, fs::canonical(folder / TestServerName).string());
        else
            EXPECT_THAT(run.Output, HasSubstr(c.output));
    }
}

TEST_F(ComLayer, ADamagedInstallationNamesTheMissingLibraryAndTheClassList)
{
    const fs::path folder = MakeProgramFolder(m_folder / "program", false, ClassListNaming(TestServerName));
    const TClientRun run = RunClient(folder);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("The installation is damaged"));
    // The message must name both the missing library and the class list that points to it.
    EXPECT_THAT(run.Output, HasSubstr((folder / TestServerName).string()));
    EXPECT_THAT(run.Output, HasSubstr((folder / ClassListFileName).string()));
}

// The build's program folder lists its servers by names relative to it, and
// nothing else: no type library paths, no names of other folders.
TEST(ClassList, TheBuildListsTheProgramFolderServersByRelativeNames)
{
    const fs::path folder = PROGRAM_FOLDER;
    // A registry object given a file name reads that file as its store instead of the user's.
    TRegistry list(THive::ClassesRoot, (folder / ClassListFileName).string());
    ASSERT_TRUE(list.OpenKeyReadOnly("")) << list.LastError();
    // Only the CLSID key may appear at the top, matching regsvr's reduction of a scratch store,
    // which deletes every other top-level key.
    EXPECT_THAT(list.GetKeyNames(), testing::ElementsAre("CLSID"));
    ASSERT_TRUE(list.OpenKeyReadOnly("CLSID"));
    const std::vector<std::string> classes = list.GetKeyNames();
    ASSERT_FALSE(classes.empty());
    for (const std::string& clsid : classes) {
        SCOPED_TRACE(clsid);
        ASSERT_TRUE(list.OpenKeyReadOnly("CLSID\\" + clsid + "\\InprocServer32"));
        const fs::path library = list.ReadString("").Value;
        EXPECT_TRUE(library.is_relative()) << library;
        // A path equal to its own file name has no folder part, so the library must lie directly
        // in the program folder.
        EXPECT_EQ(library, library.filename());
        EXPECT_TRUE(fs::exists(folder / library)) << library;
    }
}

TEST_F(ComLayer, RegsvrWritesAClassListOnlyForAFolderWithServers)
{
    // A folder without servers fails and leaves no list behind.
    EXPECT_NE(RunRegsvr("--class-list " + m_folder.string()), 0) << "a folder without servers";
    EXPECT_FALSE(fs::exists(m_folder / ClassListFileName));
    EXPECT_NE(RunRegsvr("--class-list " + (m_folder / "none").string()), 0) << "no such folder";
    // --class-list without a folder, and --class-list combined with -u, are both usage errors.
    EXPECT_NE(RunRegsvr("--class-list"), 0);
    EXPECT_NE(RunRegsvr("-u --class-list " + m_folder.string()), 0);
}
