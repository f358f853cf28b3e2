// The verdict on one file of the drivers directory.
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "ByteReader.h"
#include "DriverVerdict.h"
#include "FileQuarantine.h"
#include "Handles.h"
#include "NameCompare.h"

namespace {

const WCHAR kCopyrightOwner[] = TEXT("Microsoft");
const WCHAR kSignerName[] = TEXT("Realtek Semiconductor Corp");
const WCHAR kTranslationKey[] = TEXT("\\VarFileInfo\\Translation");
// "\StringFileInfo\llllcccc\LegalCopyright", the language and code page in lower-case hex.
const WCHAR kCopyrightKey[] = TEXT("\\StringFileInfo\\00000000\\LegalCopyright");
constexpr size_t kTranslationAt = 16; // where the eight hex digits start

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

// What the view really covers, at most the size that the window test saw. The file may
// have shrunk between GetFileSize and the mapping (it is shared for writing), and only
// the system knows the view's extent: whole pages, the last one padded with zeros.
std::optional<DWORD> ViewExtent(const CMappedView& view, DWORD fileSize)
{
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(view.Bytes(), &region, sizeof region) != sizeof region)
        return std::nullopt;
    return static_cast<DWORD>(std::min<SIZE_T>(fileSize, region.RegionSize));
}

bool IsSignedByWorm(const BYTE* view, DWORD size)
{
    DWORD tableSize = 0;
    const std::unique_ptr<BYTE[]> table = GetCertificateData(view, size, tableSize);
    return table && ContainsUnits(WidenBytes(table.get(), tableSize), kSignerName);
}

// The bytes of a value that VerQueryValueW found, cut to those inside the block: a
// malformed resource may report more than the block holds, or a byte count for a text.
CByteReader ValueInBlock(const CByteReader& block, LPCVOID value, std::uint64_t reportedBytes)
{
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block.Bytes());
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(value);
    const std::optional<CByteReader> rest = at < begin ? std::nullopt : block.Tail(at - begin);
    if (!rest)
        return CByteReader();
    return *rest->Sub(0, std::min(reportedBytes, rest->Size()));
}

// The verdict's last tests, on the whole file mapped read-only.
FileVerdict JudgeMappedFile(HANDLE file, DWORD size)
{
    CKernelHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid())
        return FileVerdict::Map;
    CMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!view.IsValid())
        return FileVerdict::Map;
    const std::optional<DWORD> extent = ViewExtent(view, size);
    if (!extent)
        return FileVerdict::Map;
    return IsSignedByWorm(view.Bytes(), *extent) ? FileVerdict::Infected : FileVerdict::Certificate;
}

// The copyright key of one translation, in a buffer the caller keeps: written a file at a
// time, it is not formatted anew.
void SetTranslation(WCHAR (&key)[sizeof kCopyrightKey / sizeof(WCHAR)], WORD language, WORD codePage)
{
    const DWORD both = (DWORD{language} << 16) | codePage;
    for (size_t i = 0; i < 8; ++i) {
        const unsigned digit = (both >> (28 - 4 * i)) & 0xF;
        key[kTranslationAt + i] = static_cast<WCHAR>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
}

// The LegalCopyright value of the first translation of the version block that has one.
bool FirstCopyright(const CByteReader& block, LPVOID translations, UINT translationBytes, WString& copyright)
{
    const CByteReader entries = ValueInBlock(block, translations, translationBytes);
    WCHAR key[sizeof kCopyrightKey / sizeof(WCHAR)];
    std::copy(std::begin(kCopyrightKey), std::end(kCopyrightKey), key);
    for (std::uint64_t entry = 0; entry + 4 <= entries.Size(); entry += 4) {
        SetTranslation(key, *entries.Word(entry), *entries.Word(entry + 2));
        LPVOID value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(block.Bytes(), key, &value, &length))
            continue;
        const WCHAR* text = static_cast<const WCHAR*>(value);
        const CByteReader units = ValueInBlock(block, value, std::uint64_t{length} * sizeof(WCHAR));
        copyright.assign(text, BoundedLength(text, static_cast<size_t>(units.Size() / sizeof(WCHAR))));
        return true;
    }
    return false;
}

} // namespace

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

FileVerdict JudgeVirusFile(const WCHAR* path, DWORD* pdwCallError)
{
    DWORD dwIgnored = ERROR_SUCCESS;
    DWORD& dwCallError = pdwCallError != nullptr ? *pdwCallError : dwIgnored;
    dwCallError = ERROR_SUCCESS;
    if (HasQuarantineSuffix(path))
        return FileVerdict::Suffix;

    WString copyright;
    ::SetLastError(ERROR_SUCCESS); // a test that fails leaves it so; a call that fails sets it
    if (!GetLegalCopyright(path, copyright)) {
        dwCallError = ::GetLastError();
        return FileVerdict::Copyright;
    }
    if (!ContainsUnits(copyright, kCopyrightOwner))
        return FileVerdict::Copyright;

    CKernelHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid()) {
        dwCallError = ::GetLastError();
        return FileVerdict::Open;
    }

    const DWORD size = ::GetFileSize(file.Get(), nullptr);
    if (!IsInSizeWindow(size))
        return FileVerdict::Size;
    return JudgeMappedFile(file.Get(), size);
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

    return FirstCopyright(CByteReader(block.get(), size), translations, translationBytes, copyright);
}

std::unique_ptr<BYTE[]> GetCertificateData(const BYTE* image, DWORD viewSize, DWORD& size)
{
    const CByteReader reader(image, viewSize);
    if (reader.Word(0) != kDosSignature)
        return nullptr;
    const std::optional<DWORD> peOffset = reader.Dword(kPeOffsetField);
    if (!peOffset || reader.Dword(*peOffset) != kPeSignature)
        return nullptr;

    const std::optional<DWORD> tablePosition =
        reader.Dword(std::uint64_t{*peOffset} + kCertificatePositionField);
    const std::optional<DWORD> tableSize = reader.Dword(std::uint64_t{*peOffset} + kCertificateSizeField);
    if (!tablePosition || !tableSize || *tableSize == 0)
        return nullptr;
    const std::optional<CByteReader> tableBytes = reader.Sub(*tablePosition, *tableSize);
    if (!tableBytes)
        return nullptr;

    std::unique_ptr<BYTE[]> table(new (std::nothrow) BYTE[*tableSize]);
    if (!table)
        return nullptr;
    std::memcpy(table.get(), tableBytes->Bytes(), *tableSize);
    size = *tableSize;
    return table;
}
