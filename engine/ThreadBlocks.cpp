#include "ThreadBlocks.h"

namespace {

constexpr DWORD kStartWordBelowStackBase = 12;

constexpr size_t kBlockBytes = 64;
constexpr size_t kStackBaseOffset = 0x04;
constexpr size_t kSelfOffset = 0x18;
constexpr size_t kProcessIdOffset = 0x20;
constexpr size_t kThreadIdOffset = 0x24;

DWORD LoadDword(const BYTE* bytes)
{
    return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
           (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

LPCVOID AddressOf(DWORD address)
{
    return reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address));
}

} // namespace

bool ReadThreadBlock(HANDLE process, DWORD page, ThreadBlock& block)
{
    BYTE bytes[kBlockBytes];
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, AddressOf(page), bytes, sizeof(bytes), &read))
        return false;
    block = {LoadDword(bytes + kStackBaseOffset), LoadDword(bytes + kSelfOffset),
             LoadDword(bytes + kProcessIdOffset), LoadDword(bytes + kThreadIdOffset)};
    return true;
}

bool ReadStartAddress(HANDLE process, DWORD stackBase, DWORD& start)
{
    BYTE bytes[4];
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, AddressOf(stackBase - kStartWordBelowStackBase), bytes, sizeof(bytes),
                             &read))
        return false;
    start = LoadDword(bytes);
    return true;
}

bool IsStartInRange(DWORD start, DWORD base, DWORD size)
{
    const DWORD end = base + size; // modulo 2^32, and included in the range
    return start >= base && start <= end;
}
