/*
 * Writes the benchmark's drivers directory in the same way on every run. A fixed-seed generator
 * draws the sizes, and each file's index picks its kind. Each file is newline filler, a copy of
 * the given signed driver, or a PE built by pe::PeWriter with a version resource, an optional
 * certificate table and a chosen total size. The returned list holds each file's name, kind and
 * actual size in writing order, and SweepBench pairs that list with its paths and per-kind totals.
 */
#include "DriverTree.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "PeWriter.h"

namespace {

// The counts only set the modulus for each kind's test in WriteDriverTree, as kFileCount / count.
constexpr int kFileCount = 500;
constexpr int kInfectedCount = 5;
constexpr int kNotPeCount = 25;
constexpr int kMicrosoftLargeCount = 40;
constexpr int kMicrosoftSignedCount = 20;
// Sizes range from 4 KiB to 2 MiB.
constexpr double kSmallest = 4 * 1024.0;
constexpr double kLargest = 2 * 1024 * 1024.0;

// Driver sizes spread evenly on a logarithmic scale, as in a real drivers directory.
std::uint64_t LogUniformSize(std::mt19937& random, double smallest, double largest)
{
    // The exponent is uniform between ln 4096 and ln 2097152, and exp truncates. A draw at the
    // midpoint gives sqrt(4096 × 2097152) ≈ 92681 bytes.
    std::uniform_real_distribution<double> exponent(std::log(smallest), std::log(largest));
    return static_cast<std::uint64_t>(std::exp(exponent(random)));
}

pe::Bytes VersionedPe(const std::u16string& company, const std::u16string& copyright, std::uint64_t size,
                      const pe::Bytes* certificate)
{
    pe::PeWriter writer;
    writer.Version(pe::SimpleVersion({{u"CompanyName", company},
                                      {u"FileDescription", u"Kernel mode driver"},
                                      {u"FileVersion", u"5.1.2600.5512"},
                                      {u"LegalCopyright", copyright},
                                      {u"ProductName", u"Driver package"}}));
    if (certificate)
        writer.Certificate(*certificate);
    // TotalSize sets the size of the built file. WriteDriverTree records bytes.size() from the
    // result.
    return writer.TotalSize(size).Build();
}

pe::Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Throws a std::runtime_error that names the path. By this point the drivers directory has
    // been created, but no file has been written to it.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return pe::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::u16string kMicrosoftCopyright = u"(C) Microsoft Corporation. All rights reserved.";

} // namespace

const char* FileKindName(FileKind kind)
{
    switch (kind) {
    case FileKind::NotPe:
        return "not PE";
    case FileKind::ForeignPe:
        return "other copyright";
    case FileKind::MicrosoftLarge:
        return "Microsoft, outside window";
    case FileKind::MicrosoftSigned:
        return "Microsoft, in window";
    case FileKind::Infected:
        return "infected";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string DriversDirectory(const std::string& root)
{
    // Forward slashes are used for the host filesystem. SweepBench builds the paths it hands to
    // the verdict with a backslash.
    return root + "/Windows/System32/Drivers";
}

std::vector<TreeFile> WriteDriverTree(const std::string& root, const std::string& signedDriver)
{
    const std::string directory = DriversDirectory(root);
    std::filesystem::create_directories(directory);
    // A fixed seed repeats the same sizes on every run. Infected files draw no number, so every
    // other file still gets the same draw.
    std::mt19937 random(20240601);
    const pe::Bytes infected = ReadAll(signedDriver);
    // Built once from fixed bytes and given only to MicrosoftSigned files.
    const pe::Bytes otherSigner =
        pe::CertificateTable(pe::AsciiBytes("0\x82\x01\x0a\x31\x0b\x30\x09\x06\x03U\x04\x06\x13\x02US1\x1e"
                                            "0\x1c\x06\x03U\x04\x0a\x13\x15Microsoft Corporation"));

    std::vector<TreeFile> files;
    for (int i = 0; i < kFileCount; ++i) {
        TreeFile file;
        pe::Bytes bytes;
        char name[32];
        // The tests run in order, so an index that matches two of them takes the earlier kind. For
        // example, i = 7 gives 7 % 100 == 7, so it is Infected; i = 3 fails that test but 3 % 20
        // == 3, so it is NotPe.
        if (i % (kFileCount / kInfectedCount) == 7) {
            file.kind = FileKind::Infected;
            std::snprintf(name, sizeof name, "rtl%04d.sys", i);
            bytes = infected;
        } else if (i % (kFileCount / kNotPeCount) == 3) {
            file.kind = FileKind::NotPe;
            std::snprintf(name, sizeof name, "oem%04d.inf", i);
            // Newline filler of up to 64 KiB.
            bytes.assign(LogUniformSize(random, kSmallest, 64 * 1024.0), '\n');
        } else if (i % (kFileCount / kMicrosoftLargeCount) == 5) {
            file.kind = FileKind::MicrosoftLarge;
            std::snprintf(name, sizeof name, "ms%04d.sys", i);
            std::uint64_t size = LogUniformSize(random, kSmallest, kLargest);
            // Moves a size that falls in the 0x3000..0x7800 window above it. For example, 20000
            // becomes 52768, which is past 0x7800.
            if (size >= 0x3000 && size <= 0x7800)
                size += 0x8000;
            bytes = VersionedPe(u"Microsoft Corporation", kMicrosoftCopyright, size, nullptr);
        } else if (i % (kFileCount / kMicrosoftSignedCount) == 11) {
            file.kind = FileKind::MicrosoftSigned;
            std::snprintf(name, sizeof name, "mss%04d.sys", i);
            // Both ends of the window are included.
            const std::uint64_t size = std::uniform_int_distribution<std::uint64_t>(0x3000, 0x7800)(random);
            bytes = VersionedPe(u"Microsoft Corporation", kMicrosoftCopyright, size, &otherSigner);
        } else {
            file.kind = FileKind::ForeignPe;
            std::snprintf(name, sizeof name, "drv%04d.sys", i);
            bytes = VersionedPe(u"Contoso Hardware", u"Copyright (C) Contoso Hardware Ltd.",
                                LogUniformSize(random, kSmallest, kLargest), nullptr);
        }
        file.name = name;
        file.size = bytes.size();
        pe::SaveFile(directory + "/" + file.name, bytes);
        files.push_back(file);
    }
    return files;
}
