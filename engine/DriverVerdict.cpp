// The verdict on one file of the drivers directory.
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "DriverFiles.h"
#include "Handles.h"
#include "ImageReader.h"

namespace {

const WCHAR kCopyrightOwner[] = TEXT("Microsoft");
const WCHAR kSignerName[] = TEXT("Realtek Semiconductor Corp");
const WCHAR kTranslationKey[] = TEXT("\\VarFileInfo\\Translation");
const WCHAR kStringKeyFormat[] = TEXT("\\StringFileInfo\\%04x%04x\\%s");
const WCHAR kCopyrightValueName[] = TEXT("LegalCopyright");

constexpr DWORD kMinimumSize = 0x3000;
constexpr DWORD kSizeWindow = 0x4800; // up to 0x7800

constexpr WORD kDosSignature = 0x5A4D;     // "MZ"
constexpr DWORD kPeSignature = 0x00004550; // "PE\0\0"
constexpr DWORD kPeOffsetField = 0x3C;
// Entry 4 of a PE32 data directory, counted from the PE signature.
constexpr DWORD kCertificatePositionField = 0x98;
constexpr DWORD kCertificateSizeField = 0x9C;

bool IsInSizeWindow(DWORD size)
{
    return size - kMinimumSize <= kSizeWindow;
}

// The table as text of as many 16-bit units as it has bytes, each byte zero-extended.
WString WidenBytes(const BYTE* bytes, DWORD size)
{
    WString text(size, 0);
    for (DWORD i = 0; i < size; ++i)
        text[i] = static_cast<WCHAR>(bytes[i]);
    return text;
}

bool IsSignedByWorm(const BYTE* view, DWORD size)
{
    DWORD tableSize = 0;
    const std::unique_ptr<BYTE[]> table = GetCertificateData(view, size, tableSize);
    return table && ContainsUnits(WidenBytes(table.get(), tableSize), kSignerName);
}

WORD LoadWord(const BYTE* bytes)
{
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

// How many bytes of a value that VerQueryValueW found lie inside the block: a malformed
// resource may report more than the block holds, or a byte count for a text.
size_t BytesInBlock(const BYTE* block, DWORD blockSize, LPCVOID value)
{
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(value);
    return at < begin || at - begin > blockSize ? 0 : blockSize - (at - begin);
}

} // namespace

bool HasQuarantineSuffix(const WCHAR* path)
{
    const WString text(path);
    const size_t dot = text.rfind(TEXT('.'));
    return dot != WString::npos && text.compare(dot, WString::npos, kQuarantineSuffix) == 0;
}

const char* FileVerdictName(FileVerdict verdict)
{
    switch (verdict) {
    case FileVerdict::Infected:
        return "infected";
    case FileVerdict::Suffix:
        return "suffix";
    case FileVerdict::Copyright:
        return "copyright";
    case FileVerdict::Open:
        return "open";
    case FileVerdict::Size:
        return "size";
    case FileVerdict::Map:
        return "map";
    case FileVerdict::Certificate:
        return "certificate";
    }
    return "unknown";
}

FileVerdict JudgeVirusFile(const WCHAR* path)
{
    if (HasQuarantineSuffix(path))
        return FileVerdict::Suffix;

    WString copyright;
    if (!GetLegalCopyright(path, copyright) || !ContainsUnits(copyright, kCopyrightOwner))
        return FileVerdict::Copyright;

    CKernelHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return FileVerdict::Open;

    const DWORD size = ::GetFileSize(file.Get(), nullptr);
    if (!IsInSizeWindow(size))
        return FileVerdict::Size;

    CKernelHandle mapping(::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid())
        return FileVerdict::Map;
    CMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!view.IsValid())
        return FileVerdict::Map;

    // The view covers the file; its size bounds every read of the image.
    return IsSignedByWorm(view.Bytes(), size) ? FileVerdict::Infected : FileVerdict::Certificate;
}

bool IsVirusFile(const WCHAR* path)
{
    return JudgeVirusFile(path) == FileVerdict::Infected;
}

bool GetLegalCopyright(const WCHAR* path, WString& copyright)
{
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return false;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (!block || !::GetFileVersionInfoW(path, handle, size, block.get()))
        return false;

    LPVOID translations = nullptr;
    UINT translationBytes = 4;
    if (!::VerQueryValueW(block.get(), kTranslationKey, &translations, &translationBytes) ||
        translationBytes < 4)
        return false;

    const BYTE* entries = static_cast<const BYTE*>(translations);
    const size_t entryCount =
        std::min<size_t>(translationBytes, BytesInBlock(block.get(), size, entries)) / 4;
    for (size_t i = 0; i < entryCount; ++i) {
        const WORD language = LoadWord(entries + 4 * i);
        const WORD codePage = LoadWord(entries + 4 * i + 2);
        const WString key = Format(kStringKeyFormat, language, codePage, kCopyrightValueName);
        LPVOID value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(block.get(), key.c_str(), &value, &length))
            continue;
        const WCHAR* text = static_cast<const WCHAR*>(value);
        const size_t unitsInBlock = BytesInBlock(block.get(), size, value) / sizeof(WCHAR);
        copyright.assign(text, BoundedLength(text, std::min<size_t>(length, unitsInBlock)));
        return true;
    }
    return false;
}

std::unique_ptr<BYTE[]> GetCertificateData(const BYTE* image, DWORD viewSize, DWORD& size)
{
    const CImageReader reader(image, viewSize);
    WORD dosSignature = 0;
    DWORD peOffset = 0;
    DWORD peSignature = 0;
    if (!reader.ReadWord(0, dosSignature) || dosSignature != kDosSignature)
        return nullptr;
    if (!reader.ReadDword(kPeOffsetField, peOffset) || !reader.ReadDword(peOffset, peSignature) ||
        peSignature != kPeSignature)
        return nullptr;

    DWORD tablePosition = 0;
    DWORD tableSize = 0;
    if (!reader.ReadDword(std::uint64_t{peOffset} + kCertificatePositionField, tablePosition) ||
        !reader.ReadDword(std::uint64_t{peOffset} + kCertificateSizeField, tableSize))
        return nullptr;
    if (tableSize == 0 || !reader.Contains(tablePosition, tableSize))
        return nullptr;

    std::unique_ptr<BYTE[]> table(new (std::nothrow) BYTE[tableSize]);
    if (!table)
        return nullptr;
    std::memcpy(table.get(), reader.At(tablePosition), tableSize);
    size = tableSize;
    return table;
}
