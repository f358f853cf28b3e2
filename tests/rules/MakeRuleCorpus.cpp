// Writes driver-like files into a directory, each at one edge of a test of the verdict, for
// comparing the YARA rule with the engine.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DriverFixtures.h"

namespace {

// The infected file, built with the given version information.
pe::Bytes WithVersion(const pe::VersionInfo& info)
{
    return InfectedWriter().Version(info).Build();
}

// A version resource whose single string table holds nothing but this LegalCopyright value.
pe::Bytes WithCopyright(const std::u16string& copyright)
{
    return WithVersion(pe::SimpleVersion({{u"LegalCopyright", copyright}}));
}

pe::Bytes WithCertificate(const std::string& text)
{
    return InfectedWriter().Certificate(pe::CertificateTable(pe::AsciiBytes(text))).Build();
}

// Builds the infected file first, then overwrites the 32-bit field at offset. Because the value is
// computed from the finished bytes, it can depend on the file's final size.
pe::Bytes Spoiled(std::size_t offset, std::function<std::uint32_t(const pe::Bytes&)> value)
{
    pe::Bytes bytes = InfectedWriter().Build();
    pe::Put32(bytes, offset, value(bytes));
    return bytes;
}

// Two translations, listed in this order, each with its own LegalCopyright table. The corpus swaps
// which of the two holds the owner, so the owner is tested in the first translation and in the
// second.
pe::VersionInfo TwoTranslations(std::u16string first, std::u16string second)
{
    pe::VersionInfo info;
    info.translation = pe::TranslationValue({{0x0409, 0x04B0}, {0x0407, 0x04B0}});
    info.tables = {{0x0409, 0x04B0, {{u"LegalCopyright", std::move(first)}}},
                   {0x0407, 0x04B0, {{u"LegalCopyright", std::move(second)}}}};
    return info;
}

// Each entry pairs a file name with a builder. main runs the builders one at a time, in this
// order. The size cases sit one byte apart on each side of 12288 and of 30720.
std::vector<std::pair<std::string, std::function<pe::Bytes()>>> Corpus()
{
    return {
        {"infected", [] { return InfectedWriter().Build(); }},
        {"owner_among_words", [] { return WithCopyright(u"Portions (C) Microsoft and others"); }},
        {"owner_in_capitals", [] { return WithCopyright(u"(C) MICROSOFT"); }},
        {"no_version", [] { return InfectedWriter().NoVersion().Build(); }},
        {"first_translation_lacks_owner",
         [] { return WithVersion(TwoTranslations(u"(C) Realtek", u"(C) Microsoft")); }},
        {"second_translation_lacks_owner",
         [] { return WithVersion(TwoTranslations(u"(C) Microsoft", u"(C) Realtek")); }},
        {"size_12287", [] { return InfectedWriter().TotalSize(12287).Build(); }},
        {"size_12288", [] { return InfectedWriter().TotalSize(12288).Build(); }},
        {"size_30720", [] { return InfectedWriter().TotalSize(30720).Build(); }},
        {"size_30721", [] { return InfectedWriter().TotalSize(30721).Build(); }},
        {"no_certificate_table", [] { return InfectedWriter().Certificate({}).Build(); }},
        {"signer_in_a_longer_name", [] { return WithCertificate("O=Realtek Semiconductor Corp.,"); }},
        {"signer_in_capitals", [] { return WithCertificate("O=REALTEK SEMICONDUCTOR CORP"); }},
        {"signer_only_in_16_bits",
         [] {
             // The signer's name as UTF-16 bytes, where a search for its 8-bit form won't find it.
             return InfectedWriter()
                 .Certificate(pe::CertificateTable(pe::Utf16Bytes("Realtek Semiconductor Corp")))
                 .Build();
         }},
        // The name in the file, just before the certificate table but not in it.
        {"signer_outside_the_table",
         [] {
             pe::Bytes bytes =
                 InfectedWriter().Certificate(pe::CertificateTable(pe::AsciiBytes("O=Someone Else"))).Build();
             // The entry's first field is used as a file offset into bytes. The name is copied to
             // end exactly there, which needs the offset to be at least the name's 26 bytes.
             const std::uint32_t table = pe::Get32(bytes, pe::kCertificateEntryOffset);
             const pe::Bytes name = pe::AsciiBytes("Realtek Semiconductor Corp");
             std::copy(name.begin(), name.end(), bytes.begin() + table - name.size());
             return bytes;
         }},
        {"table_past_the_end",
         [] {
             // The table's offset lies 8 bytes past the end of the file.
             return Spoiled(pe::kCertificateEntryOffset, [](const pe::Bytes& b) { return b.size() + 8; });
         }},
        {"table_running_past_the_end",
         [] {
             // The size becomes the whole file's length, so a table that starts inside the file
             // runs past its end.
             return Spoiled(pe::kCertificateEntryOffset + 4, [](const pe::Bytes& b) { return b.size(); });
         }},
        {"table_shorter_than_the_name",
         [] {
             pe::Bytes bytes =
                 InfectedWriter().Certificate(pe::AsciiBytes("Realtek Semiconductor Corp")).Build();
             // 25 is one byte less than the 26-byte name, so the name cannot fit inside the table.
             pe::Put32(bytes, pe::kCertificateEntryOffset + 4, 25);
             return bytes;
         }},
        {"pe_offset_past_the_end",
         [] { return Spoiled(pe::kDosPeOffsetField, [](const pe::Bytes& b) { return b.size() + 0x100; }); }},
        {"not_a_pe_file", [] { return pe::Bytes(0x4000, 'A'); }},
    };
}

} // namespace

// Returns 2 on a wrong argument count and 1 on any exception. Files written before the failure
// stay in the directory.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    try {
        // Each file is saved as NAME.sys inside the given directory.
        for (const auto& [name, build] : Corpus())
            pe::SaveFile(std::string(argv[1]) + "/" + name + ".sys", build());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
