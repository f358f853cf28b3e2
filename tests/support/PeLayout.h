// Where the fields of a PE file lie, in the images that PeWriter builds: the headers at
// kPeSignatureOffset, one .rsrc section after them. Tests use these to spoil one field.
#pragma once

#include <cstdint>

namespace pe {

// DOS header and file header.
constexpr std::uint32_t kDosPeOffsetField = 0x3C; // e_lfanew
constexpr std::uint32_t kPeSignatureOffset = 0x80;
constexpr std::uint32_t kFileHeaderOffset = kPeSignatureOffset + 4;
constexpr std::uint32_t kSectionCountField = kFileHeaderOffset + 2;
constexpr std::uint32_t kOptionalHeaderSizeField = kFileHeaderOffset + 16;

// Optional header (its first field is the magic), with 16 data directories.
constexpr std::uint32_t kOptionalHeaderOffset = kFileHeaderOffset + 20;
constexpr std::uint32_t kOptionalHeaderSize32 = 0xE0;
constexpr std::uint32_t kOptionalHeaderSize64 = 0xF0;
constexpr std::uint32_t kDirectoryCountField32 = kOptionalHeaderOffset + 92; // NumberOfRvaAndSizes
constexpr std::uint32_t kDataDirectoryOffset32 = kOptionalHeaderOffset + 96;
constexpr std::uint32_t kDataDirectoryOffset64 = kOptionalHeaderOffset + 112;

// Data directory entries: eight bytes each, the RVA and then the size.
constexpr std::uint32_t kDirectoryCount = 16;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kCertificateDirectoryIndex = 4;
constexpr std::uint32_t kResourceEntryOffset = kDataDirectoryOffset32 + kResourceDirectoryIndex * 8;
constexpr std::uint32_t kCertificateEntryOffset = kDataDirectoryOffset32 + kCertificateDirectoryIndex * 8;
// The same entry counted from the PE signature, for images whose signature lies elsewhere.
constexpr std::uint32_t kCertificateEntryFromSignature = kCertificateEntryOffset - kPeSignatureOffset;

// The section table of a PE32 image, and the fields of one section header.
constexpr std::uint32_t kSectionTableOffset32 = kOptionalHeaderOffset + kOptionalHeaderSize32;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSectionVirtualSizeField = 8;
constexpr std::uint32_t kSectionRvaField = 12;
constexpr std::uint32_t kSectionRawSizeField = 16;
constexpr std::uint32_t kSectionRawPointerField = 20;

// Where the .rsrc section lies.
constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kRsrcOffset = kHeadersSize;
constexpr std::uint32_t kRsrcRva = 0x1000;

// A resource directory: a 16-byte header whose id-entry count lies at 14, then eight-byte
// entries, each an id and a target (a subdirectory when the high bit is set, else a data
// entry). Offsets are from the section's start.
constexpr std::uint32_t kDirectoryIdCountField = 14;
constexpr std::uint32_t kDirectoryHeaderSize = 16;
constexpr std::uint32_t kDirectoryEntrySize = 8;
constexpr std::uint32_t kFirstEntryIdField = kDirectoryHeaderSize;
constexpr std::uint32_t kFirstEntryTargetField = kDirectoryHeaderSize + 4;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
// A data entry: the data's RVA, then its size.
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::uint32_t kDataEntrySizeField = 4;
// With a single resource, its data entry follows the type, name and language directories.
constexpr std::uint32_t kSingleResourceDataEntry = 3 * (kDirectoryHeaderSize + kDirectoryEntrySize);

// The size field of the version resource's data entry in PeWriter's files.
constexpr std::uint32_t kVersionSizeField = kRsrcOffset + kSingleResourceDataEntry + kDataEntrySizeField;

} // namespace pe
