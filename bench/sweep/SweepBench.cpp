// The drivers directory sweep over 500 generated files: files per second for the verdicts
// alone and for the whole sweep, then the bytes of each file that the layer actually read.
//
// Usage: sweep_bench [--dir ROOT] [--generate-only] [--per-file CSV] [--signed FILE]
//                    [benchmark flags]
// Without --dir the tree goes to a temporary directory that is removed at the end.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>

#include <winmodel.h>

#include "DriverVerdict.h"
#include "DriverTree.h"
#include "ReadCounter.h"
#include "VirusKiller.h"
#include "Format.h"
#include "Utf8.h"

namespace {

// With no --dir, ParseOptions makes a temporary root and sets temporaryRoot so that main removes
// it at the end.
struct Options {
    std::string root;
    bool temporaryRoot = false;
    bool generateOnly = false;
    std::string perFileCsv;
    // Defaults to a path fixed at build time; --signed replaces it.
    std::string signedDriver = ZORVAK_SIGNED_DRIVER;
};

// Formats what it is given, as an owner of the engine would, and keeps the last status.
class CStatusSink : public IInteractive {
public:
    // WholeSweep keeps one sink for all iterations, so m_log keeps growing across them.
    void AppendLog(const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        m_log += FormatV(format, args);
        va_end(args);
    }
    // Each call replaces the previous status.
    void SetStatus(const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        m_status = FormatV(format, args);
        va_end(args);
    }

    WString m_log;
    WString m_status;
};

struct Bench {
    Options options;
    std::string directory;
    std::vector<TreeFile> files;
    // Each entry joins the directory and a name with a backslash, in the same order as files, so
    // paths[i] belongs to files[i].
    std::vector<WString> paths; // as the sweep builds them
};

// Puts quarantined files back under their own names for the next iteration.
void RestoreQuarantined(const std::string& directory)
{
    // Path::stem drops only the last extension, so "rtl0007.sys.qelbackup" becomes "rtl0007.sys".
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::filesystem::path path = entry.path();
        if (path.extension() == ".qelbackup")
            std::filesystem::rename(path, path.parent_path() / path.stem());
    }
}

void SetFileRate(benchmark::State& state, const Bench& bench)
{
    // kIsIterationInvariantRate multiplies the file count by the number of iterations and divides
    // by the elapsed time. For example, 500 files, 10 iterations and 2 s give 2500 files/s.
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(bench.files.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void VerdictsOnly(benchmark::State& state, Bench* bench)
{
    // Reset at the start of each iteration, so the counter reports the last iteration's count.
    int infected = 0;
    for (auto _ : state) {
        infected = 0;
        for (const WString& path : bench->paths)
            infected += IsVirusFile(path.c_str()) ? 1 : 0;
        // Clearing the model's calls is kept out of the measured time.
        state.PauseTiming();
        winmodel::ClearCalls();
        state.ResumeTiming();
    }
    SetFileRate(state, *bench);
    state.counters["infected"] = infected;
}

void WholeSweep(benchmark::State& state, Bench* bench)
{
    CStatusSink sink;
    CVirusKiller killer(&sink);
    const WString directory = FromUtf8(bench->directory);
    for (auto _ : state) {
        // Cleared before each pass, so a pass that quarantines nothing is flagged by
        // SkipWithError.
        killer.m_bVirusFileFound = false;
        killer.ScanDirectory(directory);
        state.PauseTiming();
        if (!killer.m_bVirusFileFound)
            state.SkipWithError("the sweep found nothing");
        // Run untimed, so that the next pass finds the infected files again under their own names.
        RestoreQuarantined(bench->directory);
        winmodel::ClearCalls();
        state.ResumeTiming();
    }
    SetFileRate(state, *bench);
}

struct KindTotals {
    int files = 0;
    int infected = 0;
    std::uint64_t fileBytes = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t pages = 0;
    std::uint64_t views = 0;
    std::uint64_t mostRead = 0;
};

// Eight columns, in the order of the header line written in ReportBytesRead.
void WriteCsvRow(FILE* csv, const TreeFile& file, bool infected, const ReadCount& count)
{
    std::fprintf(csv, "%s,%s,%llu,%d,%llu,%llu,%llu,%llu\n", file.name.c_str(), FileKindName(file.kind),
                 static_cast<unsigned long long>(file.size), infected ? 1 : 0,
                 static_cast<unsigned long long>(count.readBytes),
                 static_cast<unsigned long long>(count.viewsMapped),
                 static_cast<unsigned long long>(count.pagesTouched),
                 static_cast<unsigned long long>(count.touchedBytes));
}

void PrintTotals(const char* name, const KindTotals& t)
{
    // Every column except views and most read is an average over t.files. The share is bytes read
    // over file bytes: 5120 read out of 512000 prints 1.000%.
    std::printf("%-26s %5d %8d %11.0f %10.0f %9.2f %6llu %7.3f%% %9llu\n", name, t.files, t.infected,
                double(t.fileBytes) / t.files, double(t.bytesRead) / t.files, double(t.pages) / t.files,
                static_cast<unsigned long long>(t.views), 100.0 * double(t.bytesRead) / double(t.fileBytes),
                static_cast<unsigned long long>(t.mostRead));
}

// One verdict per file with the counters on: what each file cost in bytes actually read.
void ReportBytesRead(const Bench& bench)
{
    // A std::map keyed by FileKind prints the rows in enum order. A kind with no files gets no
    // row, because entries are only created inside the loop.
    std::map<FileKind, KindTotals> totals;
    KindTotals all;
    FILE* csv =
        bench.options.perFileCsv.empty() ? nullptr : std::fopen(bench.options.perFileCsv.c_str(), "w");
    if (csv)
        std::fprintf(csv, "name,kind,size,infected,read_bytes,views,pages_touched,touched_bytes\n");
    for (size_t i = 0; i < bench.files.size(); ++i) {
        const TreeFile& file = bench.files[i];
        // Counting is on only around this one verdict, so each count belongs to its own file.
        StartCounting();
        const bool infected = IsVirusFile(bench.paths[i].c_str());
        const ReadCount count = StopCounting();
        winmodel::ClearCalls();
        // Each file adds to its kind's row and to the "all" row.
        for (KindTotals* t : {&totals[file.kind], &all}) {
            ++t->files;
            t->infected += infected ? 1 : 0;
            t->fileBytes += file.size;
            t->bytesRead += count.Total();
            t->pages += count.pagesTouched;
            t->views += count.viewsMapped;
            t->mostRead = std::max(t->mostRead, count.Total());
        }
        if (csv)
            WriteCsvRow(csv, file, infected, count);
    }
    if (csv)
        std::fclose(csv);

    std::printf("\nBytes actually read per file: read calls plus touched pages of mapped views\n");
    std::printf("%-26s %5s %8s %11s %10s %9s %6s %8s %9s\n", "kind", "files", "infected", "avg size",
                "avg read", "avg pages", "views", "share", "most read");
    for (const auto& [kind, t] : totals)
        PrintTotals(FileKindName(kind), t);
    PrintTotals("all", all);
}

bool ParseOptions(int& argc, char** argv, Options& options)
{
    // kept starts at 1 so that argv[0] stays. Arguments the bench does not know are moved forward
    // for benchmark::Initialize. For example, "prog --dir /t --benchmark_filter=X" leaves argc 2:
    // prog and --benchmark_filter=X.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing "--dir" has no value, so it falls through and is passed on unchanged.
        if (arg == "--dir" && i + 1 < argc)
            options.root = argv[++i];
        else if (arg == "--generate-only")
            options.generateOnly = true;
        else if (arg == "--per-file" && i + 1 < argc)
            options.perFileCsv = argv[++i];
        else if (arg == "--signed" && i + 1 < argc)
            options.signedDriver = argv[++i];
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!options.root.empty())
        return true;
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvak-sweep-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why pattern.data() must be writable.
    if (::mkdtemp(pattern.data()) == nullptr)
        return false;
    options.root = pattern;
    options.temporaryRoot = true;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Bench bench;
    if (!ParseOptions(argc, argv, bench.options)) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    bench.directory = DriversDirectory(bench.options.root);
    // Clears the drivers directory so that files from an earlier run are not left beside the new
    // ones.
    std::filesystem::remove_all(bench.directory);
    bench.files = WriteDriverTree(bench.options.root, bench.options.signedDriver);
    // Returns before any paths are built or any benchmark runs.
    if (bench.options.generateOnly)
        return 0;
    for (const TreeFile& file : bench.files)
        bench.paths.push_back(FromUtf8(bench.directory) + TEXT("\\") + FromUtf8(file.name));
    winmodel::Reset();

    // Called after ParseOptions, so the bench's own flags have already been removed from argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Verdicts/500_files", VerdictsOnly, &bench)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Sweep/500_files", WholeSweep, &bench)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Runs after the benchmarks. Each WholeSweep pass restores what it quarantined, so every
    // verdict here sees the tree as it was written.
    ReportBytesRead(bench);
    if (bench.options.temporaryRoot)
        std::filesystem::remove_all(bench.options.root);
    return 0;
}
