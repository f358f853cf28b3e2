// The survey names exactly what the scan run then removes, and changes nothing itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <stdlib.h>
#include <sys/stat.h>

#include <winmodel.h>
#include <winmodel_file.h>

#include "Survey.h"
#include "DriverFixtures.h"
#include "RecordingInteractive.h"
#include "TempDir.h"
#include "VirusKiller.h"
#include "Utf8.h"
#include "SystemRoot.h"

namespace {

namespace fs = std::filesystem;

// Infected files come from InfectedWriter's PE; clean ones are a short text that only begins with
// "MZ".
enum class Content { Infected, Clean };

struct TreeFile {
    // May hold a subdirectory, as "sub/z.sys", whose directories SetUp creates.
    std::string name; // relative to the drivers directory
    Content content;
};

struct SurveyCase {
    const char* label;
    const char* machine; // a file of machines/, or nullptr for an empty machine
    // Runs after the machine is loaded or reset and before the drivers tree is written.
    void (*alter)();     // further changes to the machine, or nullptr
    std::vector<TreeFile> files;
};

std::ostream& operator<<(std::ostream& out, const SurveyCase& c)
{
    // Lets gtest print the case's label when a parameterised test fails.
    return out << c.label;
}

void GenuineLsass()
{
    // lsass.exe 664 is a child of winlogon.exe 608; the parent 368 is not added here.
    winmodel::AddProcess(608, 368, u"winlogon.exe");
    winmodel::AddProcess(664, 608, u"lsass.exe");
}

winmodel::Process& ServicesWithWormModule(DWORD base = 0x10000000, DWORD size = 0xB000)
{
    // services.exe 652 under 608, with the module covering [base, base + size), by default
    // 0x10000000 to 0x1000B000. The reference lets cases add threads and modules.
    winmodel::Process& services = winmodel::AddProcess(652, 608, u"services.exe");
    services.modules.push_back({u"KERNEL32.DLL.aslr", base, size});
    return services;
}

winmodel::Thread MakeThread(DWORD tid, DWORD teb, DWORD start)
{
    winmodel::Thread thread;
    thread.tid = tid;
    thread.teb = teb;
    // A stack base per thread id, e.g. tid 700 gives 0x00100000 + 0x02BC0000 = 0x02CC0000; other
    // fields keep their defaults.
    thread.stackBase = 0x00100000 + tid * 0x10000;
    thread.start = start;
    return thread;
}

// Each case runs in both SurveyTest tests and in SurveyTargetsTest.
const SurveyCase kCases[] = {
    {"clean machine, empty directory", "clean.json", nullptr, {}},
    {"counterfeit lsass.exe", "counterfeit-lsass.json", nullptr, {{"null.sys", Content::Clean}}},
    {"injected module and a driver",
     "injected-module.json",
     nullptr,
     {{"x.sys", Content::Infected}, {"null.sys", Content::Clean}}},
    {"drivers: several, quarantined, taken name, subdirectory",
     nullptr,
     nullptr,
     {{"a.sys", Content::Infected},
      {"b.sys", Content::Infected},
      {"c.SYS", Content::Infected},
      {"old.sys.qelbackup", Content::Infected},
      {"y.sys", Content::Infected},
      {"y.sys.qelbackup", Content::Clean},
      {"sub/z.sys", Content::Infected}}},
    {"counterfeits without a genuine lsass.exe",
     nullptr,
     [] {
         // services.exe 652 names parent 608, which this case never adds, and two lsass.exe
         // processes follow without winlogon.
         winmodel::AddProcess(652, 608, u"services.exe");
         winmodel::AddProcess(1720, 652, u"lsass.exe");
         // Parent 4000 exists in no case, so this lsass.exe's parent is gone.
         winmodel::AddProcess(1788, 4000, u"lsass.exe");
     },
     {}},
    {"counterfeit whose parent has gone",
     nullptr,
     [] {
         GenuineLsass();
         winmodel::AddProcess(1788, 4000, u"lsass.exe");
     },
     {}},
    {"worm module without a thread in it",
     nullptr,
     [] {
         GenuineLsass();
         // Start 0x7C8106F9 lies outside the module's 0x10000000 to 0x1000B000, so no thread
         // starts inside it.
         ServicesWithWormModule().AddThread(MakeThread(700, 0x7FFDD000, 0x7C8106F9));
     },
     {}},
    {"threads at both ends of two worm modules",
     nullptr,
     [] {
         GenuineLsass();
         winmodel::Process& services = ServicesWithWormModule(0x10000000, 0xB000);
         services.modules.push_back({u"kernel32.dll.x", 0x20000000, 0x1000});
         // Starts at the first module's base, at base + size (0x1000B000, one past its end) and
         // one beyond that, then at the second module's end (0x20001000) and base.
         services.AddThread(MakeThread(700, 0x7FFDD000, 0x10000000));
         services.AddThread(MakeThread(704, 0x7FFDC000, 0x1000B000));
         services.AddThread(MakeThread(708, 0x7FFDB000, 0x1000B001));
         services.AddThread(MakeThread(712, 0x6FFDE000, 0x20001000));
         services.AddThread(MakeThread(716, 0x7FFDE000, 0x20000000)); // above the window
     },
     {}},
    {"services.exe that can't be opened",
     nullptr,
     [] {
         GenuineLsass();
         winmodel::Process& services = ServicesWithWormModule();
         // Opening services.exe fails, so the survey cannot look inside it.
         services.openFails = true;
         services.AddThread(MakeThread(700, 0x7FFDD000, 0x10000010));
     },
     {}},
};

struct FileState {
    pe::Bytes bytes;
    timespec modified;
    bool operator==(const FileState& other) const
    {
        // Byte content and modification time to the nanosecond; rewriting a file with the same
        // bytes still shows as a change.
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

class SurveyTest : public ::testing::TestWithParam<SurveyCase> {
protected:
    void SetUp() override
    {
        const SurveyCase& c = GetParam();
        // The machine comes first because Reset or loading replaces the whole model, which would
        // drop changes made by alter.
        if (c.machine != nullptr)
            winmodel::LoadMachineFile(std::string(ZORVAK_MACHINES_DIR "/") + c.machine);
        else
            winmodel::Reset();
        if (c.alter != nullptr)
            c.alter();
        // Created even for cases with no files, so the drivers directory is always there to be
        // listed.
        fs::create_directories(m_tree.Host("Windows/System32/Drivers"));
        for (const TreeFile& file : c.files) {
            const std::string path = Driver(file.name);
            fs::create_directories(fs::path(path).parent_path());
            pe::SaveFile(path, file.content == Content::Infected ? InfectedWriter().Build()
                                                                 : pe::AsciiBytes("MZ clean driver"));
        }
        // Set last, once the tree exists; SetSystemRoot makes the file layer read the path again.
        SetSystemRoot(m_tree.Host("Windows"));
    }
    // Clears the variable before the TempDir is removed, so a later test does not see a deleted
    // path.
    void TearDown() override { ClearSystemRoot(); }

    std::string Driver(const std::string& name) const
    {
        return m_tree.Host("Windows/System32/Drivers/" + name);
    }

    std::map<std::string, FileState> TreeState() const
    {
        std::map<std::string, FileState> state;
        // Directories are included with empty bytes but their modification time, so an entry
        // created or removed inside one changes its state.
        for (const auto& entry : fs::recursive_directory_iterator(m_tree.Host())) {
            struct stat info;
            ::stat(entry.path().c_str(), &info);
            state[entry.path().string()] = {entry.is_regular_file() ? ReadBytes(entry.path()) : pe::Bytes(),
                                            info.st_mtim};
        }
        return state;
    }

    // Process ids whose alive flag is false, i.e. processes the model recorded as ended.
    static std::set<DWORD> EndedProcesses()
    {
        std::set<DWORD> ended;
        for (const winmodel::Process& process : winmodel::Processes()) {
            if (!process.alive)
                ended.insert(process.pid);
        }
        return ended;
    }

    // Pairs of process and thread id, so equal thread ids in two processes stay apart.
    static std::set<std::pair<DWORD, DWORD>> EndedThreads()
    {
        std::set<std::pair<DWORD, DWORD>> ended;
        for (const winmodel::Process& process : winmodel::Processes()) {
            for (const winmodel::Thread& thread : process.threads) {
                if (!thread.alive)
                    ended.insert({process.pid, thread.tid});
            }
        }
        return ended;
    }

    TempDir m_tree;
};

TEST_P(SurveyTest, ChangesNothingAndOpensForQueriesOnly)
{
    const auto before = TreeState();
    const SurveyResult survey = SurveyMachine();

    EXPECT_EQ(TreeState(), before);
    EXPECT_TRUE(EndedProcesses().empty());
    EXPECT_TRUE(EndedThreads().empty());
    for (const char* call : {"TerminateProcess", "TerminateThread", "MoveFileExW", "DeleteFileW"})
        EXPECT_TRUE(winmodel::CallsNamed(call).empty()) << call;
    for (const winmodel::Call& open : winmodel::CallsNamed("OpenProcess"))
        EXPECT_EQ(open.args.at(0), std::uint64_t{PROCESS_VM_READ});
    for (const winmodel::Call& open : winmodel::CallsNamed("OpenThread"))
        EXPECT_EQ(open.args.at(0), std::uint64_t{THREAD_QUERY_INFORMATION});
    for (const winmodel::Call& lookup : winmodel::CallsNamed("GetProcAddress"))
        EXPECT_EQ(lookup.texts.at(0), u"NtQueryInformationThread");
    // No handle may outlive the survey, and no close may be rejected by the model.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    EXPECT_TRUE(winmodel::BadCloses().empty());
    ASSERT_EQ(survey.directories.size(), 1u);
    // Every case creates the drivers directory, so the listing must succeed.
    EXPECT_TRUE(survey.directories[0].bListed);
}

// The probe's sightings are what the scan run itself removes; the thread list's others are
// left to the responder's follow-up.
TEST_P(SurveyTest, NamesWhatTheScanRunThenRemoves)
{
    const SurveyResult survey = SurveyMachine();
    std::set<DWORD> counterfeits;
    for (const CounterfeitLsass& counterfeit : survey.counterfeits)
        counterfeits.insert(counterfeit.dwProcessId);
    std::set<std::pair<DWORD, DWORD>> threads;
    for (const InjectedThread& thread : survey.injectedThreads) {
        if (thread.bSeenByProbe)
            threads.insert({thread.dwProcessId, thread.dwThreadId});
    }
    std::set<std::string> infected;
    for (const JudgedFile& judged : survey.directories.at(0).files) {
        if (judged.verdict == FileVerdict::Infected)
            infected.insert(ToUtf8(judged.file.strPath.substr(judged.file.strPath.rfind(TEXT('\\')) + 1)));
    }

    CRecordingInteractive interactive;
    bool liveFound = false, filesFound = false;
    {
        CVirusKiller killer(&interactive);
        RunScan(killer);
        liveFound = killer.m_bVirusFound;
        filesFound = killer.m_bVirusFileFound;
    }

    EXPECT_EQ(EndedProcesses(), counterfeits);
    EXPECT_EQ(EndedThreads(), threads);
    std::set<std::string> removed;
    for (const TreeFile& file : GetParam().files) {
        // A file counts as removed when nothing remains at its original path, whether it was moved
        // or deleted.
        if (!FileExists(Driver(file.name)))
            removed.insert(file.name);
    }
    EXPECT_EQ(removed, infected);
    EXPECT_EQ(liveFound, survey.bLiveFound);
    EXPECT_EQ(filesFound, survey.bFilesFound);
}

INSTANTIATE_TEST_SUITE_P(MachinesAndTrees, SurveyTest, ::testing::ValuesIn(kCases));

// Machines on which the run's actions fail: what it sets out to act on is still what the
// survey names, though nothing is removed.
const SurveyCase kFailingCases[] = {
    {"counterfeits that can't be opened or won't end",
     "counterfeit-lsass.json",
     [] {
         // Both pids come from counterfeit-lsass.json; 1720 cannot be opened and 1788 can be
         // opened but does not end.
         winmodel::FindProcess(1720)->openFails = true;
         winmodel::FindProcess(1788)->terminateFails = true;
     },
     {}},
    {"drivers that can be neither moved nor deleted",
     nullptr,
     [] {
         // Every call of these names fails, so each move and delete is tried without effect.
         winmodel::FailCall("MoveFileExW");
         winmodel::FailCall("DeleteFileW");
     },
     {{"x.sys", Content::Infected}, {"y.sys", Content::Clean}, {"z.sys", Content::Infected}}},
};

// What a scan run set out to act on, read from its calls: each process opened to be
// terminated, each thread opened, each file it tried to rename.
struct Targets {
    std::set<DWORD> processes;
    // Thread ids only, without their process, unlike EndedThreads.
    std::set<DWORD> threads;
    std::set<WString> files;
};

Targets ScanRunTargets()
{
    Targets targets;
    for (const winmodel::Call& open : winmodel::CallsNamed("OpenProcess")) {
        // The first argument is the access and the third the process id; opens with other access,
        // such as query opens, are not targets.
        if (open.args.at(0) == PROCESS_TERMINATE)
            targets.processes.insert(static_cast<DWORD>(open.args.at(2)));
    }
    for (const winmodel::Call& open : winmodel::CallsNamed("OpenThread"))
        targets.threads.insert(static_cast<DWORD>(open.args.at(2)));
    for (const winmodel::Call& move : winmodel::CallsNamed("MoveFileExW"))
        targets.files.insert(move.texts.at(0));
    return targets;
}

Targets SurveyTargets(const SurveyResult& survey)
{
    Targets targets;
    for (const CounterfeitLsass& counterfeit : survey.counterfeits)
        targets.processes.insert(counterfeit.dwProcessId);
    for (const InjectedThread& thread : survey.injectedThreads) {
        if (thread.bSeenByProbe)
            targets.threads.insert(thread.dwThreadId);
    }
    for (const DriversDirectory& directory : survey.directories) {
        for (const JudgedFile& judged : directory.files) {
            if (judged.verdict == FileVerdict::Infected)
                targets.files.insert(judged.file.strPath);
        }
    }
    return targets;
}

// Same fixture under another name, so the failing cases run this test alone.
class SurveyTargetsTest : public SurveyTest {};

TEST_P(SurveyTargetsTest, NamesWhatTheScanRunSetsOutToActOn)
{
    const SurveyResult survey = SurveyMachine();
    const Targets named = SurveyTargets(survey);
    // The survey's own calls are cleared, since its OpenThread calls would otherwise count as the
    // scan run's targets.
    winmodel::ClearCalls();

    CRecordingInteractive interactive;
    CVirusKiller killer(&interactive);
    RunScan(killer);

    const Targets acted = ScanRunTargets();
    EXPECT_EQ(acted.processes, named.processes);
    EXPECT_EQ(acted.threads, named.threads);
    EXPECT_EQ(acted.files, named.files);
    EXPECT_EQ(killer.m_bVirusFound, survey.bLiveFound);
    EXPECT_EQ(killer.m_bVirusFileFound, survey.bFilesFound);
}

INSTANTIATE_TEST_SUITE_P(MachinesAndTrees, SurveyTargetsTest, ::testing::ValuesIn(kCases));
INSTANTIATE_TEST_SUITE_P(FailingActions, SurveyTargetsTest, ::testing::ValuesIn(kFailingCases));

TEST(SurveyRecordsTest, ACounterfeitKeepsItsParentAndAThreadItsModule)
{
    winmodel::LoadMachineFile(ZORVAK_MACHINES_DIR "/injected-module.json");
    winmodel::AddProcess(1720, 652, u"lsass.exe");
    // A root that does not exist, so the drivers directory cannot be listed.
    SetSystemRoot("/nonexistent-zorvak-root");
    const SurveyResult survey = SurveyMachine();
    // Cleared before any ASSERT, which would return early and leave the variable set.
    ClearSystemRoot();

    ASSERT_EQ(survey.counterfeits.size(), 1u);
    EXPECT_EQ(survey.counterfeits[0].dwProcessId, 1720u);
    EXPECT_EQ(survey.counterfeits[0].dwParentProcessId, 652u);
    EXPECT_EQ(survey.counterfeits[0].strParentExeName, TEXT("services.exe"));
    ASSERT_EQ(survey.injectedThreads.size(), 2u);
    EXPECT_EQ(survey.injectedThreads[0].dwThreadId, 1212u);
    EXPECT_EQ(survey.injectedThreads[0].dwStartAddress, 0x10001A40u);
    EXPECT_EQ(survey.injectedThreads[0].module.strModuleName, TEXT("kernel32.dll.aslr"));
    EXPECT_EQ(survey.injectedThreads[0].module.dwModuleBase, 0x10000000u);
    EXPECT_EQ(survey.injectedThreads[0].module.dwModuleSize, 0xB000u);
    ASSERT_EQ(survey.directories.size(), 1u);
    EXPECT_FALSE(survey.directories[0].bListed);
    EXPECT_TRUE(survey.bLiveFound);
    EXPECT_FALSE(survey.bFilesFound);
}

TEST(SurveyRecordsTest, EveryProcessOfBothCensusesAndWhetherEachModuleWasProbed)
{
    winmodel::LoadMachineFile(ZORVAK_MACHINES_DIR "/injected-module.json");
    // An upper-case name, parent 4000, that cannot be opened, so its module is recorded without
    // being probed.
    winmodel::Process& second = winmodel::AddProcess(2000, 4000, u"SERVICES.EXE");
    second.modules.push_back({u"kernel32.dll.x", 0x20000000, 0x1000});
    second.openFails = true;
    // A third services.exe and a second lsass.exe, both expected in the censuses by process id.
    winmodel::AddProcess(2004, 4000, u"services.exe");
    winmodel::AddProcess(2008, 652, u"lsass.exe");
    TempDir tree;
    tree.MakeDir("Windows/System32/Drivers");
    // 1234 bytes of 'a', checked below for size and verdict.
    tree.Write("Windows/System32/Drivers/a.sys", std::string(1234, 'a'));
    SetSystemRoot(tree.Host("Windows"));
    const SurveyResult survey = SurveyMachine();
    ClearSystemRoot();

    EXPECT_TRUE(survey.bLsassCensus);
    EXPECT_EQ(survey.lsassProcessIds, (std::vector<DWORD>{664, 2008}));
    EXPECT_TRUE(survey.bServicesCensus);
    EXPECT_EQ(survey.servicesProcessIds, (std::vector<DWORD>{652, 2000, 2004}));
    ASSERT_EQ(survey.wormModules.size(), 2u);
    EXPECT_EQ(survey.wormModules[0].dwProcessId, 652u);
    EXPECT_TRUE(survey.wormModules[0].bProbed);
    EXPECT_EQ(survey.wormModules[1].dwProcessId, 2000u);
    EXPECT_EQ(survey.wormModules[1].module.strModuleName, TEXT("kernel32.dll.x"));
    EXPECT_FALSE(survey.wormModules[1].bProbed);
    ASSERT_EQ(survey.directories.size(), 1u);
    EXPECT_EQ(survey.directories[0].strPath, Wide(tree.Host("Windows")) + TEXT("\\System32\\Drivers"));
    ASSERT_EQ(survey.directories[0].files.size(), 1u);
    EXPECT_EQ(survey.directories[0].files[0].file.ullSize, 1234u);
    EXPECT_EQ(survey.directories[0].files[0].verdict, FileVerdict::Copyright);
}

TEST(SurveyRecordsTest, WithoutAProcessSnapshotBothCensusesSayTheyCouldNotLook)
{
    winmodel::LoadMachineFile(ZORVAK_MACHINES_DIR "/counterfeit-lsass.json");
    // Every process snapshot fails, so neither census can run.
    winmodel::FailCall("CreateToolhelp32Snapshot");
    SetSystemRoot("/nonexistent-zorvak-root");
    const SurveyResult survey = SurveyMachine();
    ClearSystemRoot();

    EXPECT_FALSE(survey.bLsassCensus);
    EXPECT_FALSE(survey.bServicesCensus);
    EXPECT_TRUE(survey.lsassProcessIds.empty());
    EXPECT_TRUE(survey.counterfeits.empty());
    EXPECT_TRUE(survey.servicesProcessIds.empty());
    EXPECT_FALSE(survey.bLiveFound);
}

} // namespace
