/*
 * Reads thread blocks from another process's 32-bit address space. ReadThreadBlock decodes four
 * DWORD fields at fixed offsets from the first 64 bytes of a page. ReadStartAddress takes the word
 * 12 bytes below a block's stack base. Both count only the bytes the read call reports, and they
 * write their output only on success.
 */
#include "ThreadBlocks.h"

#include "ByteReader.h"

namespace {

constexpr DWORD kStartWordBelowStackBase = 12;

constexpr size_t kBlockBytes = 64;
constexpr size_t kStackBaseOffset = 0x04;
constexpr size_t kSelfOffset = 0x18;
constexpr size_t kProcessIdOffset = 0x20;
constexpr size_t kThreadIdOffset = 0x24;

// Zero-extends the 32-bit address to pointer width.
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
    // Only what the call says it read.
    const CByteReader fields(bytes, read);
    const std::optional<DWORD> stackBase = fields.Dword(kStackBaseOffset);
    const std::optional<DWORD> self = fields.Dword(kSelfOffset);
    const std::optional<DWORD> processId = fields.Dword(kProcessIdOffset);
    const std::optional<DWORD> threadId = fields.Dword(kThreadIdOffset);
    // A short read that leaves any field outside the bytes read fails the whole block.
    if (!stackBase || !self || !processId || !threadId)
        return false;
    block = {*stackBase, *self, *processId, *threadId};
    return true;
}

bool ReadStartAddress(HANDLE process, DWORD stackBase, DWORD& start)
{
    BYTE bytes[4];
    SIZE_T read = 0;
    // The subtraction is DWORD arithmetic, so a stack base below 12 wraps to an address near the
    // top.
    if (!::ReadProcessMemory(process, AddressOf(stackBase - kStartWordBelowStackBase), bytes, sizeof(bytes),
                             &read))
        return false;
    const std::optional<DWORD> word = CByteReader(bytes, read).Dword(0);
    if (!word)
        return false;
    start = *word;
    return true;
}

bool IsStartInRange(DWORD start, DWORD base, DWORD size)
{
    // With base 0x10000000 and size 0x1000, end is 0x10001000. A start of 0x10001000, one past the
    // module, is therefore accepted.
    const DWORD end = base + size; // modulo 2^32, and included in the range
    return start >= base && start <= end;
}
