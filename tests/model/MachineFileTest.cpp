// Machine descriptions: what a file builds, and one clear message for each kind of bad input.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>
#include <winmodel_file.h>

#include <functional>
#include <string>

namespace {

// Widens a 32-bit address through ULONG_PTR into the pointer type that ReadProcessMemory takes.
LPCVOID At(DWORD address)
{
    return reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address));
}

class MachineFileTest : public ::testing::Test {
protected:
    void SetUp() override { winmodel::Reset(); }
};

TEST_F(MachineFileTest, BuildsProcessesModulesThreadsPagesAndFailures)
{
    // A load replaces the whole machine, so this process must be gone afterwards.
    winmodel::AddProcess(9999, 0, u"left-over.exe");
    // Numbers may be JSON numbers, decimal strings or "0x" strings: "0x2A8" gives pid 680 and
    // "624" gives ppid 624. The failure entry without nth applies to every OpenThread.
    winmodel::LoadMachineText(R"({
      "description": "two processes",
      "processes": [
        {"pid": 4, "ppid": 0, "exe": "System"},
        {"pid": "0x2A8", "ppid": "624", "exe": "C:\\WINDOWS\\system32\\services.exe", "openFails": true,
         "modules": [{"name": "kernel32.dll.aslr", "base": "0x10000000", "size": 45056}],
         "threads": [{"tid": 712, "teb": "0x7ffdc000", "stackBase": "0x00A70000", "start": "0x10001234",
                      "terminateFails": true}],
         "pages": [{"address": "0x00400000", "bytes": "4D5A 9000"}, {"address": 8192, "bytes": ""}]}
      ],
      "fail": [{"call": "ReadProcessMemory", "nth": 3, "pid": 680}, {"call": "OpenThread"}]
    })",
                              "m.json");

    ASSERT_EQ(winmodel::Processes().size(), 2u);
    EXPECT_EQ(winmodel::FindProcess(9999), nullptr);
    const winmodel::Process& services = *winmodel::FindProcess(680);
    EXPECT_EQ(services.ppid, 624u);
    EXPECT_EQ(services.exe, u"C:\\WINDOWS\\system32\\services.exe");
    EXPECT_TRUE(services.openFails);
    // A flag that is absent reads as false.
    EXPECT_FALSE(services.terminateFails);
    ASSERT_EQ(services.modules.size(), 1u);
    EXPECT_EQ(services.modules[0].name, u"kernel32.dll.aslr");
    EXPECT_EQ(services.modules[0].base, 0x10000000u);
    EXPECT_EQ(services.modules[0].size, 45056u);
    ASSERT_EQ(services.threads.size(), 1u);
    const winmodel::Thread& thread = services.threads[0];
    EXPECT_EQ(thread.teb, 0x7FFDC000u);
    EXPECT_TRUE(thread.terminateFails);
    EXPECT_FALSE(thread.openFails);
    // A process given no threads array has an empty thread list.
    EXPECT_TRUE(winmodel::FindProcess(4)->threads.empty());

    // The thread's block and start word are in memory, as are the raw pages.
    winmodel::FindProcess(680)->openFails = false;
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, 680);
    DWORD word = 0;
    SIZE_T read = 0;
    // Loading writes each thread's tid into its teb at offset 0x24, and its start address 12 bytes
    // below its stack base. These two reads are the first and second that name pid 680.
    ASSERT_TRUE(ReadProcessMemory(process, At(0x7FFDC000 + 0x24), &word, 4, &read));
    EXPECT_EQ(word, 712u);
    ASSERT_TRUE(ReadProcessMemory(process, At(0x00A70000 - 12), &word, 4, &read));
    EXPECT_EQ(word, 0x10001234u);
    // Failures: the third read naming pid 680, and every OpenThread.
    EXPECT_FALSE(ReadProcessMemory(process, At(0x00400000), &word, 4, &read));
    // The third read above failed as the file asked; this fourth one succeeds.
    ASSERT_TRUE(ReadProcessMemory(process, At(0x00400000), &word, 4, &read));
    // The hex text skips the space and lays the bytes out in order, so the little-endian dword is
    // 0x00905A4D.
    EXPECT_EQ(word, 0x00905A4Du);
    // The page at 8192 covers 0x2000 to 0x2FFF, so 0x2FFC is its last word, and it reads although
    // the file gave it no bytes.
    EXPECT_TRUE(ReadProcessMemory(process, At(0x2FFC), &word, 4, &read)); // an empty page is readable
    // Thread 712 exists, but the failure entry without nth refuses every OpenThread.
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, 712), nullptr);
    CloseHandle(process);
}

TEST_F(MachineFileTest, BadInputIsRefusedWithTheFileAndThePlace)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message names the file and then the path to the bad value, such as
    // processes[1].threads[1]. The pid "0x4" is read as 4 before the duplicate check, and
    // 4294967296 is 2^32, one past the 32-bit range.
    const Case cases[] = {
        {R"({"processes": [ {"pid": 4,} ]})",
         "x.json: parse error at line 1, column 27: syntax error while parsing object key - unexpected '}'; "
         "expected string literal"},
        {R"([])", "x.json: expected an object"},
        {R"({})", "x.json: missing field \"processes\""},
        {R"({"processes": {}})", "x.json: processes: expected an array"},
        {R"({"processes": [{"pid": 4, "exe": "System"}]})", "x.json: processes[0]: missing field \"ppid\""},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a"}, {"pid": "0x4", "ppid": 0, "exe": "b"}]})",
         "x.json: processes[1]: duplicate pid 4"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "openFail": true}]})",
         "x.json: processes[0]: unknown field \"openFail\""},
        {R"({"processes": [{"pid": -4, "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: number must not be negative"},
        {R"({"processes": [{"pid": 4294967296, "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: number out of the 32-bit range"},
        {R"({"processes": [{"pid": "0x100000000", "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: number out of the 32-bit range"},
        {R"({"processes": [{"pid": "0x", "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: not a number: \"0x\""},
        {R"({"processes": [{"pid": "", "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: expected a number or a \"0x...\" string"},
        {R"({"processes": [{"pid": "12a", "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: not a number: \"12a\""},
        {R"({"processes": [{"pid": 1.5, "ppid": 0, "exe": "a"}]})",
         "x.json: processes[0].pid: expected a whole number"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": 7}]})",
         "x.json: processes[0].exe: expected a string"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "openFails": 1}]})",
         "x.json: processes[0].openFails: expected true or false"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "modules": [{"name": "m", "base": 0}]}]})",
         "x.json: processes[0].modules[0]: missing field \"size\""},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "threads": [{"tid": 8, "teb": "0x7FFDD000",
            "stackBase": 65536, "start": 0}]},
          {"pid": 5, "ppid": 0, "exe": "b", "threads": [{"tid": 12, "teb": "0x7FFDD000", "stackBase": 65536,
            "start": 0}, {"tid": 12, "teb": "0x7FFDC000", "stackBase": 65536, "start": 0}]}]})",
         "x.json: processes[1].threads[1]: duplicate tid 12"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "threads": [{"tid": 8, "teb": "0x7FFDD010",
            "stackBase": 65536, "start": 0}]}]})",
         "x.json: processes[0].threads[0].teb: teb 0x7FFDD010 is not page-aligned"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "threads": [{"tid": 8, "teb": "0x7FFDD000",
            "stackBase": 65536, "start": 0}, {"tid": 9, "teb": "0x7FFDD000", "stackBase": 65536, "start": 0}]}]})",
         "x.json: processes[0].threads[1].teb: teb 0x7FFDD000 already holds tid 8"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "threads": [{"tid": 8, "teb": "0x7FFDD000",
            "stackBase": 10, "start": 0}]}]})",
         "x.json: processes[0].threads[0].stackBase: no room below stackBase for the start address"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "pages": [{"address": "0x7FFDD800", "bytes": ""}]}]})",
         "x.json: processes[0].pages[0].address: page 0x7FFDD800 is not aligned"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "pages": [{"address": 4096, "bytes": "ABC"}]}]})",
         "x.json: processes[0].pages[0].bytes: odd number of hex digits"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "pages": [{"address": 4096, "bytes": "0g"}]}]})",
         "x.json: processes[0].pages[0].bytes: not a hex digit: 'g'"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "pages": [{"address": 4096, "bytes": ""},
            {"address": "0x1000", "bytes": "00"}]}]})",
         "x.json: processes[0].pages[1].address: duplicate page 0x00001000"},
        {R"({"processes": [], "fail": [{"call": "OpenProces"}]})",
         "x.json: fail[0].call: unknown call \"OpenProces\""},
        {R"({"processes": [], "fail": [{"nth": 1}]})", "x.json: fail[0]: missing field \"call\""},
        {R"({"version": "5.0", "processes": []})",
         "x.json: version: unknown Windows version \"5.0\" (one of 5.1, 5.2, 6.0, 6.1, 10.0)"},
        {R"({"version": 5.1, "processes": []})", "x.json: version: expected a string such as \"5.1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A known version and one process are set before each case, so the checks below can show
        // that a refused file changes neither the version nor the process list.
        winmodel::Reset();
        winmodel::SetWindowsVersion("10.0");
        winmodel::AddProcess(77, 0, u"before.exe");
        try {
            winmodel::LoadMachineText(c.text, "x.json");
            ADD_FAILURE() << "accepted";
        } catch (const winmodel::MachineFileError& error) {
            // The whole message must match, not just its start.
            EXPECT_STREQ(error.what(), c.message);
        }
        // A refused file leaves the machine as it was.
        ASSERT_EQ(winmodel::Processes().size(), 1u);
        EXPECT_EQ(winmodel::Processes()[0].pid, 77u);
        EXPECT_EQ(winmodel::WindowsVersion(), "10.0");
    }
}

TEST_F(MachineFileTest, HostileNumbersAndSizesAreRefusedAsBadInput)
{
    // Adds 4097 pages at 4096 * 1 through 4096 * 4097, each aligned and distinct, so only their
    // number is wrong; the 4097th page has index 4096.
    std::string manyPages = R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "pages": [)";
    for (int page = 1; page <= 4097; ++page)
        manyPages += (page == 1 ? "" : ",") + std::string(R"({"address": )") + std::to_string(page * 4096) +
                     R"(, "bytes": ""})";
    manyPages += "]}]}";
    // 1e400 overflows a double, and the JSON parser refuses it before any field is looked at, so
    // the message carries the file name but no field path.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"processes": [{"pid": 1e400, "ppid": 0, "exe": "a"}]})",
         "x.json: number overflow parsing '1e400'"},
        {R"({"processes": [{"pid": -1e400, "ppid": 0, "exe": "a"}]})",
         "x.json: number overflow parsing '-1e400'"},
        {manyPages, "x.json: processes[0].pages[4096]: more than 4096 pages in the machine"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        try {
            winmodel::LoadMachineText(text, "x.json");
            ADD_FAILURE() << "accepted";
        } catch (const winmodel::MachineFileError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// count items, each made by item from its index, as a JSON array's contents.
std::string Items(size_t count, const std::function<std::string(size_t)>& item)
{
    // Calls item for indices 0 to count - 1 and joins the results with commas; a count of zero
    // gives an empty string.
    std::string items;
    for (size_t i = 0; i < count; ++i)
        items += (i == 0 ? "" : ",") + item(i);
    return items;
}

std::string Module(size_t i)
{
    // Bases go up by 0x10000 from 0x10000, so index 0 gives 65536 and index 1 gives 131072, each
    // distinct.
    return R"({"name": "m.dll", "base": )" + std::to_string(0x10000 * (i + 1)) + R"(, "size": 4096})";
}

std::string Thread(size_t i)
{
    // Tids go up by 4 from 8 and tebs go down by a page from 0x7FFDD000. For example, index 2
    // gives tid 16 and teb 0x7FFDB000, so no two entries clash.
    return R"({"tid": )" + std::to_string(8 + 4 * i) + R"(, "teb": )" +
           std::to_string(0x7FFDD000 - 0x1000 * i) + R"(, "stackBase": "0x00100000", "start": 0})";
}

// Two processes, the second holding what is left of a machine-wide count after the first's.
std::string TwoProcesses(const char* field, size_t first, size_t second, std::string (*item)(size_t))
{
    // The second process's items continue from index first, so its entries never repeat the first
    // process's. For example, with first = 10, its item 0 is item(10).
    return R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", ")" + std::string(field) + R"(": [)" +
           Items(first, item) + R"(]}, {"pid": 8, "ppid": 0, "exe": "b", ")" + field + R"(": [)" +
           Items(second, [&](size_t i) { return item(first + i); }) + "]}]}";
}

TEST_F(MachineFileTest, EachKindOfEntryHasAMachineWideLimit)
{
    const auto processes = [](size_t count) {
        return R"({"processes": [)" +
               Items(count,
                     [](size_t i) {
                         // Pids are 4 * i, so the first process has pid 0.
                         return R"({"pid": )" + std::to_string(4 * i) + R"(, "ppid": 0, "exe": "p.exe"})";
                     }) +
               "]}";
    };
    const auto failures = [](size_t count) {
        return R"({"processes": [], "fail": [)" +
               Items(count,
                     [](size_t i) {
                         return R"({"call": "OpenProcess", "nth": )" + std::to_string(i + 1) + "}";
                     }) +
               "]}";
    };
    // 10 + 16374 modules is exactly 16384, while one more fails at processes[1].modules[16374],
    // the 16385th in the machine. 2 + 16383 threads fail at index 16382, because 2 + 16382 + 1 =
    // 16385.
    const std::pair<std::string, const char*> cases[] = {
        {processes(4096), nullptr},
        {processes(4097), "x.json: processes[4096]: more than 4096 processes in the machine"},
        {TwoProcesses("modules", 10, 16374, Module), nullptr},
        {TwoProcesses("modules", 10, 16375, Module),
         "x.json: processes[1].modules[16374]: more than 16384 modules in the machine"},
        {TwoProcesses("threads", 2, 16383, Thread),
         "x.json: processes[1].threads[16382]: more than 16384 threads in the machine"},
        {failures(64), nullptr},
        {failures(65), "x.json: fail[64]: more than 64 failures in the machine"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message ? message : "at the limit");
        winmodel::Reset();
        winmodel::AddProcess(9999, 0, u"before.exe");
        if (message == nullptr) {
            EXPECT_NO_THROW(winmodel::LoadMachineText(text, "x.json"));
            // A load within every limit replaces the machine, so the process added before it is
            // gone.
            EXPECT_EQ(winmodel::FindProcess(9999), nullptr);
            continue;
        }
        try {
            winmodel::LoadMachineText(text, "x.json");
            ADD_FAILURE() << "accepted";
        } catch (const winmodel::MachineFileError& error) {
            EXPECT_STREQ(error.what(), message);
        }
        // A refused load must leave the process added before it in place.
        EXPECT_NE(winmodel::FindProcess(9999), nullptr) << "the machine is left as it was";
    }
}

TEST_F(MachineFileTest, TheVersionIsTakenAndAbsentMeansWindows7)
{
    winmodel::LoadMachineText(R"({"version": "5.1", "processes": []})", "x.json");
    EXPECT_EQ(winmodel::WindowsVersion(), "5.1");
    // The version is not carried over from the previous load: a file without one sets 6.1.
    winmodel::LoadMachineText(R"({"processes": []})", "y.json");
    EXPECT_EQ(winmodel::WindowsVersion(), "6.1");
}

TEST_F(MachineFileTest, PageBytesBeyondAPageAreRefused)
{
    const std::string text =
        R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "pages": [{"address": 4096, "bytes": ")" +
        std::string(2 * 4097, '0') + R"("}]}]})";
    EXPECT_THROW(winmodel::LoadMachineText(text, "x.json"), winmodel::MachineFileError);
}

TEST_F(MachineFileTest, NamesAreReadAsUtf8)
{
    winmodel::LoadMachineText(R"({"processes": [{"pid": 4, "ppid": 0, "exe": "病毒\u00e9😀.exe"}]})",
                              "x.json");
    EXPECT_EQ(winmodel::FindProcess(4)->exe, u"病毒é😀.exe");
}

TEST_F(MachineFileTest, AMissingFileIsNamed)
{
    try {
        winmodel::LoadMachineFile("no/such/machine.json");
        FAIL() << "accepted";
    } catch (const winmodel::MachineFileError& error) {
        EXPECT_STREQ(error.what(), "no/such/machine.json: cannot open the file");
    }
}

// The example machines load; what the engine makes of them is tested with the engine.
TEST_F(MachineFileTest, ExampleMachinesLoad)
{
    // Each file replaces the machine loaded before it, and the directory is given by a macro at
    // build time.
    for (const char* name : {"clean.json", "counterfeit-lsass.json", "injected-module.json"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(winmodel::LoadMachineFile(std::string(ZORVAK_MACHINES_DIR "/") + name));
        EXPECT_NE(winmodel::FindProcess(4), nullptr);
        EXPECT_EQ(winmodel::WindowsVersion(), "5.1") << "each describes XP";
    }
}

} // namespace
