/*
 * Drives TRegistry through its public interface against a real store file. Each test gets a fresh
 * temporary folder, points the store-file environment variable at a file inside it, and removes
 * both afterwards. Tests write through one object, then check either the exact file text (built
 * with Crlf from LF literals) or what a freshly constructed object reads back, so both writing and
 * parsing are covered. Some tests plant hand-written or damaged text with WriteFileAtomically
 * before reading. One test forks processes that run threads, to show that concurrent writers keep
 * each other's values.
 */
#include "Registry.h"

#include "FileUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The expected files are written with LF below; the store writes CR LF.
std::string Crlf(std::string_view text)
{
    // Each LF becomes CR LF and every other byte is copied, so "a\nb" gives "a\r\nb"; a CR already
    // in the text is kept, so "\r\n" would become "\r\r\n".
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Sets an environment variable for one scope and puts the old value back.
class TEnvironment {
public:
    // The old value is saved before the new one is set, so the destructor can tell a variable that
    // was unset (empty optional) from one set to an empty string.
    TEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    // Puts back the saved value, or unsets the variable when there was none; nested objects for
    // the same name are destroyed in reverse order, so stacked overrides unwind correctly.
    ~TEnvironment() { Set(m_old ? m_old->c_str() : nullptr); }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    // A null value removes the variable; setenv's last argument 1 replaces an existing value.
    void Set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

// Every test gets its own store file in a new folder.
class Registry : public testing::Test {
protected:
    // mkdtemp fills in the six X's inside pattern's own buffer and creates the folder with mode
    // 0700; the variable is set only once m_file is known, so every TRegistry made in the test
    // uses this file.
    Registry()
    {
        std::string pattern = (fs::temp_directory_path() / "lumetta-registry-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        m_file = (m_folder / "registry.reg").string();
        m_env.emplace("LUMETTA_REGISTRY", m_file.c_str());
    }
    // The variable is restored before the folder goes; remove_all also takes the lock file the
    // store leaves beside the registry file.
    ~Registry() override
    {
        m_env.reset();
        fs::remove_all(m_folder);
    }

    // These go straight through the file helpers, bypassing TRegistry, so tests can compare exact
    // bytes and plant text the store must parse.
    std::string FileText() const { return ReadFileText(m_file); }
    void SetFileText(std::string_view text) const { WriteFileAtomically(m_file, text); }

    fs::path m_folder;
    std::string m_file;
    // Held in an optional so it can be emplaced after m_file is built and reset explicitly before
    // the folder is removed.
    std::optional<TEnvironment> m_env;
};

// Byte i is i modulo 256, so Counting(44) gives 0x00 through 0x2b.
std::vector<std::uint8_t> Counting(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

} // namespace

// The expected text shows that parents created on the way become empty sections and that values
// keep their write order, the default value included.
TEST_F(Registry, WritesExportFormatAndReadsEveryTypeBack)
{
    {
        // classes exists before settings writes, so its own later write must merge with what
        // settings saved instead of overwriting it.
        TRegistry classes(THive::ClassesRoot);
        TRegistry settings(THive::LocalMachine);
        ASSERT_TRUE(settings.OpenKey("Software\\Lumetta", true)) << settings.LastError();
        EXPECT_TRUE(settings.WriteString("Language", "English"));
        EXPECT_TRUE(settings.WriteDWord("Zoom", 42));
        EXPECT_TRUE(settings.WriteInteger("Offset", -2));
        // The empty name is the default value; it is exported as @ in the place it was written,
        // not first.
        EXPECT_TRUE(settings.WriteString("", "Lumetta settings"));
        EXPECT_TRUE(settings.WriteString("Path", "C:\\Photos\\\"best\""));
        // A line break cannot sit on a quoted line, so "a\r\nb" is stored as hex(1): four UTF-16LE
        // units and a two-byte terminator, ten bytes in all.
        EXPECT_TRUE(settings.WriteString("Note", "a\r\nb"));
        EXPECT_TRUE(settings.WriteBinary("Window state", Counting(44)));
        // An empty binary is written as hex: with nothing after the colon, and it still reads back
        // Ok.
        EXPECT_TRUE(settings.WriteBinary("Nothing", {}));
        // A leading backslash reaches the same key; Empty is left as a section without values.
        EXPECT_TRUE(settings.OpenKey("\\Software\\Lumetta\\Empty", true));
        ASSERT_TRUE(classes.OpenKey("CLSID\\{6B1D2E3A-0C4F-4E5B-9A7D-1F2E3D4C5B6A}\\InprocServer32", true));
        EXPECT_TRUE(classes.WriteString("", "/opt/lumetta/libpixelforge.so"));
        EXPECT_EQ(classes.LastError(), "");
    }
    // The binary value fills its first line to column 80 and goes on below,
    // indented by two; a string with a line break is stored as UTF-16LE.
    EXPECT_EQ(FileText(), Crlf(R"(Windows Registry Editor Version 5.00

[HKEY_CLASSES_ROOT\CLSID]

[HKEY_CLASSES_ROOT\CLSID\{6B1D2E3A-0C4F-4E5B-9A7D-1F2E3D4C5B6A}]

[HKEY_CLASSES_ROOT\CLSID\{6B1D2E3A-0C4F-4E5B-9A7D-1F2E3D4C5B6A}\InprocServer32]
@="/opt/lumetta/libpixelforge.so"

[HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Lumetta]
"Language"="English"
"Zoom"=dword:0000002a
"Offset"=dword:fffffffe
@="Lumetta settings"
"Path"="C:\\Photos\\\"best\""
"Note"=hex(1):61,00,0d,00,0a,00,62,00,00,00
"Window state"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\
  14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b
"Nothing"=hex:

[HKEY_LOCAL_MACHINE\Software\Lumetta\Empty]

)"));

    // A store whose cache is cold reads it all back from the file.
    TRegistry reader(THive::LocalMachine);
    // A new object has no cached copy, so every read here comes from the parsed file.
    ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Lumetta"));
    EXPECT_EQ(reader.ReadString("Language").Value, "English");
    EXPECT_EQ(reader.ReadDWord("Zoom").Value, 42u);
    EXPECT_EQ(reader.ReadInteger("Offset").Value, -2);
    // -2 is kept as the DWORD 0xFFFFFFFE; ReadInteger and ReadDWord read the same bits as signed
    // and as unsigned.
    EXPECT_EQ(reader.ReadDWord("Offset").Value, 0xFFFFFFFEu);
    EXPECT_EQ(reader.ReadString("").Value, "Lumetta settings");
    EXPECT_EQ(reader.ReadString("Path").Value, "C:\\Photos\\\"best\"");
    EXPECT_EQ(reader.ReadString("Note").Value, "a\r\nb");
    EXPECT_EQ(reader.ReadBinary("Window state").Value, Counting(44));
    EXPECT_TRUE(reader.ReadBinary("Nothing").Ok());
    // Value names come in file order, the default value as an empty string.
    EXPECT_THAT(reader.GetValueNames(),
                ElementsAre("Language", "Zoom", "Offset", "", "Path", "Note", "Window state", "Nothing"));
    EXPECT_THAT(reader.GetKeyNames(), ElementsAre("Empty"));
    // Changing the root closes the open key, so a fresh OpenKey is needed.
    reader.SetRootKey(THive::ClassesRoot);
    EXPECT_FALSE(reader.HasOpenKey());
    ASSERT_TRUE(reader.OpenKey("CLSID\\{6B1D2E3A-0C4F-4E5B-9A7D-1F2E3D4C5B6A}\\InprocServer32", false));
    EXPECT_EQ(reader.ReadString("").Value, "/opt/lumetta/libpixelforge.so");
}

// A read of the wrong type reports WrongType, not Missing, and a DWORD also reads as an integer,
// so 0xFFFFFFFF reads as -1.
TEST_F(Registry, TellsMissingFromWrongType)
{
    TRegistry reg(THive::LocalMachine);
    EXPECT_EQ(reg.ReadDWord("Zoom").Status, TRegStatus::Missing); // no key open
    ASSERT_TRUE(reg.OpenKey("Software\\Lumetta", true));
    ASSERT_TRUE(reg.WriteString("S", "42"));
    ASSERT_TRUE(reg.WriteDWord("D", 0xFFFFFFFF));
    ASSERT_TRUE(reg.WriteBinary("B", {1, 2, 3, 4}));

    using S = TRegStatus;
    struct Case {
        const char* name;
        S string, dword, integer, binary;
    };
    const Case cases[] = {
        {"S", S::Ok, S::WrongType, S::WrongType, S::WrongType},
        {"D", S::WrongType, S::Ok, S::Ok, S::WrongType},
        {"B", S::WrongType, S::WrongType, S::WrongType, S::Ok},
        {"X", S::Missing, S::Missing, S::Missing, S::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.ReadString(c.name).Status, c.string);
        EXPECT_EQ(reg.ReadDWord(c.name).Status, c.dword);
        EXPECT_EQ(reg.ReadInteger(c.name).Status, c.integer);
        EXPECT_EQ(reg.ReadBinary(c.name).Status, c.binary);
        // ValueExists is true for a value of any type, so it is false only in the row where every
        // read is Missing; the string column stands for that row.
        EXPECT_EQ(reg.ValueExists(c.name), c.string != S::Missing);
    }
    EXPECT_EQ(reg.ReadInteger("D").Value, -1);
    EXPECT_EQ(reg.GetDataType("D").Value, TRegDataType::DWord);
    EXPECT_EQ(reg.GetDataType("X").Status, S::Missing);
    // A value changes type when written with another one.
    ASSERT_TRUE(reg.WriteDWord("S", 7));
    EXPECT_EQ(reg.ReadString("S").Status, S::WrongType);
    EXPECT_EQ(reg.ReadDWord("S").Value, 7u);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("Software\\Lumetta", true));
    ASSERT_TRUE(reg.WriteString("Language", "English"));
    // LANGUAGE matches Language without regard to case, so this changes the value and keeps the
    // first spelling of the name.
    ASSERT_TRUE(reg.WriteString("LANGUAGE", "Deutsch"));
    // Software and Lumetta are matched in this other spelling and reused; only Recent is added.
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\lumetta\\Recent", true));
    ASSERT_TRUE(reg.OpenKey("software\\LUMETTA", false));
    // CurrentPath gives the stored spelling, not the one passed to OpenKey.
    EXPECT_EQ(reg.CurrentPath(), "Software\\Lumetta");
    EXPECT_THAT(reg.GetValueNames(), ElementsAre("Language"));
    EXPECT_EQ(reg.ReadString("language").Value, "Deutsch");
    EXPECT_THAT(reg.GetKeyNames(), ElementsAre("Recent"));
    EXPECT_TRUE(reg.KeyExists("SOFTWARE\\LUMETTA\\RECENT"));
    EXPECT_TRUE(reg.DeleteValue("lAnGuAgE"));
    EXPECT_FALSE(reg.ValueExists("Language"));
    // Deleting a value that is already gone returns false.
    EXPECT_FALSE(reg.DeleteValue("Language"));
}

TEST_F(Registry, PathsAndKeyDeletion)
{
    TRegistry reg(THive::CurrentUser);
    struct Case {
        const char* path;
        bool valid;
    };
    // A valid path has no empty part (doubled, trailing or doubled leading backslash) and no line
    // break; one leading backslash is dropped.
    const Case cases[] = {
        {"Software\\Lumetta", true}, {"\\Software\\Lumetta", true},  {"Software\\\\Lumetta", false},
        {"Software\\Lumetta\\", false}, {"\\\\Software", false},    {"Soft\nware", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reg.OpenKey(c.path, true), c.valid) << reg.LastError();
        // LastError is set after each failure and emptied after each success.
        EXPECT_EQ(reg.LastError().empty(), c.valid);
    }
    EXPECT_EQ(reg.CurrentPath(), "Software\\Lumetta"); // failed opens left it open
    ASSERT_TRUE(reg.OpenKey("Software\\Lumetta\\A\\B", true));
    ASSERT_TRUE(reg.WriteString("x", "y"));
    // Without canCreate the missing key is not made, as KeyExists then confirms.
    EXPECT_FALSE(reg.OpenKey("Software\\Other", false));
    EXPECT_FALSE(reg.KeyExists("Software\\Other"));

    // The hive itself opens with an empty path and keeps values of its own.
    ASSERT_TRUE(reg.OpenKey("", false));
    ASSERT_TRUE(reg.WriteDWord("Top", 1));
    EXPECT_THAT(reg.GetKeyNames(), ElementsAre("Software"));
    // The hive itself cannot be deleted.
    EXPECT_FALSE(reg.DeleteKey("\\"));

    // Deletion ignores case and takes B and its value x along with A, so deleting A a second time
    // fails.
    EXPECT_TRUE(reg.DeleteKey("\\software\\lumetta\\a"));
    EXPECT_FALSE(reg.KeyExists("Software\\Lumetta\\A\\B"));
    EXPECT_FALSE(reg.DeleteKey("Software\\Lumetta\\A"));
    // Software and Lumetta remain as empty sections after all their descendants are gone.
    EXPECT_EQ(FileText(), Crlf(R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER]
"Top"=dword:00000001

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Lumetta]

)"));
}

TEST_F(Registry, ReadsAHandWrittenExportAndWritesOtherTypesBackUnchanged)
{
    // UTF-8 mark, LF line ends, a comment, continuation lines, and types the
    // store keeps without interpreting.
    SetFileText("\xEF\xBB\xBF"
                R"(Windows Registry Editor Version 5.00

; kept by hand
[HKEY_CURRENT_USER\Software\Test]
"Expand"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
"Multi"=hex(7):61,00,62,00,63,00,64,00,65,00,66,00,00,00,67,00,68,00,69,00,6a,\
  00,6b,00,6c,00,00,00,00,00
"Wide"=hex(1):48,00,e9,00,00,00
"Number"=hex(4):2a,00,00,00
"Big"=hex(b):01,00,00,00,\
      00,00,00,00
"Hex"=dword:FF
)");
    // The planted file has a UTF-8 mark, LF line ends, a comment, no parent sections and a
    // continuation line with extra indent; all of it must parse.
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("Software\\Test", false)) << reg.LastError();
    EXPECT_EQ(reg.GetDataType("Expand").Value, TRegDataType::ExpandString);
    EXPECT_EQ(reg.ReadString("Expand").Value, "%HOME%"); // not expanded
    EXPECT_EQ(reg.GetDataType("Multi").Value, TRegDataType::MultiString);
    EXPECT_EQ(reg.ReadString("Multi").Status, TRegStatus::WrongType);
    // hex(1) data reads back through ReadString as UTF-8.
    EXPECT_EQ(reg.ReadString("Wide").Value, "H\xC3\xA9");
    // hex(4) counts as a DWORD, and dword:FF is accepted with upper-case digits and fewer than
    // eight of them.
    EXPECT_EQ(reg.ReadDWord("Number").Value, 42u);
    EXPECT_EQ(reg.GetDataType("Big").Value, TRegDataType::QWord);
    EXPECT_EQ(reg.ReadDWord("Hex").Value, 255u);

    // Any write rewrites the whole file: the mark and comment are dropped, LF becomes CR LF, and
    // the missing Software parent gets a section. Wide, Number and Hex take their plain forms and
    // Big loses its line break, while Expand and Multi stay byte for byte.
    ASSERT_TRUE(reg.WriteString("Added", "x"));
    EXPECT_EQ(FileText(), Crlf(R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Test]
"Expand"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
"Multi"=hex(7):61,00,62,00,63,00,64,00,65,00,66,00,00,00,67,00,68,00,69,00,6a,\
  00,6b,00,6c,00,00,00,00,00
"Wide"="H)" "\xC3\xA9" R"("
"Number"=dword:0000002a
"Big"=hex(b):01,00,00,00,00,00,00,00
"Hex"=dword:000000ff
"Added"="x"

)"));
}

TEST_F(Registry, AcceptsTheOldHeaderAndAnEmptyFile)
{
    // The REGEDIT4 header is accepted like the 5.00 one.
    SetFileText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"y\"\n");
    TRegistry reg(THive::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("A", false)) << reg.LastError();
    EXPECT_EQ(reg.ReadString("x").Value, "y");

    // An empty file is an empty store, not a damaged one. The same object sees the change without
    // reopening, so the file is read again on each call.
    SetFileText("");
    EXPECT_FALSE(reg.KeyExists("A"));
    EXPECT_EQ(reg.LastError(), "");
}

// Each case damages the file after reg has read a good copy, so the cache cannot hide it: reads
// fail, every change is refused and the file stays byte for byte.
TEST_F(Registry, DamagedFileIsReportedAndNeverOverwritten)
{
    struct Case {
        const char* text;
        const char* error; // after the file name
    };
    const Case cases[] = {
        {"Windows Registry Editor Version 5.00\r\n\r\n\"x\"=\"y\"\r\n",
         " is damaged at line 3: value line without a key. It was left unchanged."},
        {"Windows Registry Editor Version 4.00\r\n", " is damaged at line 1: "},
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\A]\r\n", " is damaged at line 3: "},
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:123456789\r\n",
         " is damaged at line 4: "},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"open\r\n\"y\"=\"\"\r\n",
         " is damaged at line 3: "},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"b\"=hex:01,02,\\\r\n  0g\r\n",
         " is damaged at line 3: "},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"s\"=\"C:\\Photos\"\r\n",
         " is damaged at line 3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TRegistry reg(THive::LocalMachine);
        SetFileText("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"y\"\r\n");
        ASSERT_TRUE(reg.OpenKey("A", false));
        ASSERT_TRUE(reg.ReadString("x").Ok());
        SetFileText(c.text);

        // Messages begin with the quoted file name; HasSubstr lets a case give only the start of
        // the reason.
        const std::string expected = "Registry file \"" + m_file + "\"" + c.error;
        EXPECT_EQ(reg.ReadString("x").Status, TRegStatus::Failed);
        EXPECT_THAT(reg.LastError(), HasSubstr(expected));
        EXPECT_FALSE(reg.WriteString("x", "z"));
        EXPECT_THAT(reg.LastError(), HasSubstr(expected));
        EXPECT_FALSE(reg.DeleteValue("x"));
        EXPECT_FALSE(reg.DeleteKey("A"));
        EXPECT_FALSE(reg.OpenKey("B", true));
        // GetValueNames has no status, so its failure shows only as an empty list.
        EXPECT_TRUE(reg.GetValueNames().empty());
        EXPECT_EQ(FileText(), c.text);
    }
    // Once repaired, the file is read again.
    SetFileText("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"fixed\"\r\n");
    TRegistry reg(THive::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("A", false));
    EXPECT_EQ(reg.ReadString("x").Value, "fixed");
}

TEST_F(Registry, FailedSaveKeepsTheOldFileAndTheOldValue)
{
    TRegistry reg(THive::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("Software\\Lumetta", true));
    ASSERT_TRUE(reg.WriteString("Language", "English"));
    const std::string before = FileText();

    // The next save writes ten bytes and then fails as on a full disk; this is armed for one save
    // only, as the last write here shows.
    TRegistry::FailNextSaveForTesting(10);
    EXPECT_FALSE(reg.WriteString("Language", "Deutsch"));
    EXPECT_THAT(reg.LastError(), HasSubstr("The registry was left unchanged."));
    EXPECT_EQ(FileText(), before);
    // The failed value is not kept in memory either.
    EXPECT_EQ(reg.ReadString("Language").Value, "English");
    // Only the store and its lock file remain: the temporary file of the failed save was removed.
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_THAT(files, ElementsAre("registry.reg", "registry.reg.lock"));

    EXPECT_TRUE(reg.WriteString("Language", "Deutsch"));
}

TEST_F(Registry, ReadOnlyKeyRefusesChanges)
{
    TRegistry writer(THive::LocalMachine);
    ASSERT_TRUE(writer.OpenKey("Software\\Lumetta", true));
    ASSERT_TRUE(writer.WriteDWord("Zoom", 100));
    const std::string before = FileText();

    TRegistry reader(THive::LocalMachine);
    // OpenKeyReadOnly never creates, so a missing key fails.
    EXPECT_FALSE(reader.OpenKeyReadOnly("Software\\Missing"));
    ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Lumetta"));
    EXPECT_EQ(reader.ReadDWord("Zoom").Value, 100u);
    EXPECT_FALSE(reader.WriteDWord("Zoom", 50));
    // The refusal comes before any save, so the file is unchanged.
    EXPECT_THAT(reader.LastError(), HasSubstr("key opened read-only"));
    EXPECT_FALSE(reader.DeleteValue("Zoom"));
    EXPECT_EQ(FileText(), before);
}

TEST_F(Registry, NewFileGoesIntoAPrivateFolder)
{
    const std::string config = (m_folder / "config").string();
    // An empty store-file variable counts as unset, so the name comes from XDG_CONFIG_HOME.
    TEnvironment noFile("LUMETTA_REGISTRY", "");
    TEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(TRegistry::StoreFileName(), config + "/lumetta/registry.reg");
    {
        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists("A"));
        // A read with no file creates neither the folder nor the file.
        EXPECT_FALSE(fs::exists(config)); // reading creates nothing
        ASSERT_TRUE(reg.OpenKey("A", true)) << reg.LastError();
    }
    struct stat info {};
    ASSERT_EQ(stat((config + "/lumetta").c_str(), &info), 0);
    // The folder made for the store is private, mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(config + "/lumetta/registry.reg"));

    // A relative XDG_CONFIG_HOME is ignored, so the name falls back to HOME/.config.
    TEnvironment relative("XDG_CONFIG_HOME", "relative");
    TEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(TRegistry::StoreFileName(), "/home/someone/.config/lumetta/registry.reg");
}

TEST_F(Registry, WritesFromSeveralObjectsAndProcessesAreAllKept)
{
    TRegistry first(THive::LocalMachine);
    TRegistry second(THive::LocalMachine);
    ASSERT_TRUE(first.OpenKey("Software\\Lumetta", true));
    // Each write reads the file again before changing it, so all three interleaved writes from the
    // two objects survive.
    ASSERT_TRUE(second.OpenKey("Software\\Lumetta", false));
    EXPECT_TRUE(first.WriteDWord("a", 1));
    EXPECT_TRUE(second.WriteDWord("b", 2));
    EXPECT_TRUE(first.WriteDWord("c", 3));
    EXPECT_THAT(second.GetValueNames(), ElementsAre("a", "b", "c"));

    // Two processes with two threads each, every thread with its own object.
    constexpr int Processes = 2, Threads = 2, Writes = 10;
    // One name per process, thread and write, for example p1t0w9, so no two writers touch the same
    // value.
    const auto name = [](int p, int t, int i) {
        return "p" + std::to_string(p) + "t" + std::to_string(t) + "w" + std::to_string(i);
    };
    pid_t children[Processes];
    for (int p = 0; p < Processes; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        // In the child each thread has its own TRegistry; _exit skips gtest and destructors, and
        // the exit code tells the parent whether every open and write succeeded.
        if (children[p] == 0) {
            bool ok = true;
            std::vector<std::thread> threads;
            std::mutex okMutex;
            for (int t = 0; t < Threads; ++t) {
                threads.emplace_back([&, t] {
                    TRegistry reg(THive::LocalMachine);
                    bool mine = reg.OpenKey("Software\\Lumetta", false);
                    for (int i = 0; i < Writes; ++i)
                        mine = reg.WriteDWord(name(p, t, i), static_cast<std::uint32_t>(i)) && mine;
                    std::lock_guard lock(okMutex);
                    ok = ok && mine;
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            _exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // first's cached copy is replaced by what the other processes wrote.
    EXPECT_EQ(first.GetValueNames().size(), 3u + Processes * Threads * Writes);
    for (int p = 0; p < Processes; ++p) {
        for (int t = 0; t < Threads; ++t) {
            for (int i = 0; i < Writes; ++i)
                EXPECT_EQ(first.ReadDWord(name(p, t, i)).Value, static_cast<std::uint32_t>(i)) << name(p, t, i);
        }
    }

    // A key deleted under an open object is not brought back by its writes.
    ASSERT_TRUE(second.DeleteKey("Software\\Lumetta"));
    // first's write fails instead of creating the key again, so it stays gone.
    EXPECT_FALSE(first.WriteDWord("d", 4));
    EXPECT_THAT(first.LastError(), HasSubstr("was deleted after it was opened"));
    EXPECT_FALSE(first.KeyExists("Software\\Lumetta"));
}
