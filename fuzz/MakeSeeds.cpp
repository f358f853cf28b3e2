// Writes the fuzzer's seed corpus into a directory: PE files from the tests' writer, each
// close to one edge of the version reader or of the certificate table.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "PeWriter.h"

namespace {

// Two translation pairs, each with its own string table in the same order, the second holding two
// strings, so the seed reaches the reader's handling of more than one table.
pe::VersionInfo TwoTranslations()
{
    pe::VersionInfo info;
    info.translation = pe::TranslationValue({{0x0409, 0x04B0}, {0x0407, 0x04E4}});
    info.tables = {
        {0x0409, 0x04B0, {{u"CompanyName", u"Realtek"}}},
        {0x0407, 0x04E4, {{u"LegalCopyright", u"(C) Microsoft Corporation"}, {u"FileVersion", u"1.0"}}}};
    info.varFileInfoFirst = true;
    return info;
}

std::vector<std::pair<std::string, pe::Bytes>> Seeds()
{
    // The certificate bytes carry the signer name in ASCII; the utf16_signer seed below carries a
    // name only in UTF-16 instead.
    const pe::Bytes signer = pe::CertificateTable(pe::AsciiBytes("0\x82\x01\x0a\x06\x03U\x04\x0a\x13\x1a"
                                                                 "Realtek Semiconductor Corp"));
    const pe::VersionInfo microsoft = pe::SimpleVersion({{u"LegalCopyright", u"(C) Microsoft Corporation"}});
    std::vector<std::pair<std::string, pe::Bytes>> seeds = {
        {"infected", pe::PeWriter().Version(microsoft).Certificate(signer).Build()},
        {"two_translations", pe::PeWriter().Version(TwoTranslations()).Certificate(signer).Build()},
        {"no_version", pe::PeWriter().Certificate(signer).Build()},
        {"no_certificate", pe::PeWriter().Version(microsoft).Build()},
        {"utf16_signer", pe::PeWriter()
                             .Version(microsoft)
                             .Certificate(pe::CertificateTable(pe::Utf16Bytes("Realtek")))
                             .Build()},
    };
    // Copied from the infected seed before any emplace_back; its certificate entry's offset is set
    // to the file's own size, so the table starts exactly at the end.
    pe::Bytes pastEnd = seeds[0].second;
    pe::Put32(pastEnd, pe::kCertificateEntryOffset, static_cast<std::uint32_t>(pastEnd.size()));
    seeds.emplace_back("table_past_end", pastEnd);
    pe::Bytes wrapping = seeds[0].second;
    // An offset near the top of the 32-bit range, so offset plus table size wraps past zero.
    pe::Put32(wrapping, pe::kCertificateEntryOffset, 0xFFFFFFF0);
    seeds.emplace_back("table_wrapping", wrapping);
    // Not a PE file: the version block alone.
    seeds.emplace_back("version_block_only", pe::BuildVersionBlock(TwoTranslations()));
    return seeds;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit 2 on wrong usage, 1 when building or saving a seed throws, and 0 once every seed is
    // saved.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    try {
        for (const auto& [name, bytes] : Seeds())
            pe::SaveFile(std::string(argv[1]) + "/" + name, bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
