// The memory of the modelled processes: a set of readable 4096-byte pages of 32-bit
// address space, written by tests and read through ReadProcessMemory.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ProcessObjects.h"

using winmodel::kPageSize;
using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::ProcessObject;

namespace {

constexpr std::uint64_t kAddressSpaceEnd = 0x100000000ULL; // 32-bit address space

DWORD PageOf(std::uint64_t address)
{
    return static_cast<DWORD>(address & ~std::uint64_t{kPageSize - 1});
}

// True when every byte of [address, address + size) lies on a readable page.
bool IsReadable(const winmodel::Process& process, std::uint64_t address, std::uint64_t size)
{
    if (size > kAddressSpaceEnd || address > kAddressSpaceEnd - size)
        return false;
    for (std::uint64_t page = PageOf(address); page < address + size; page += kPageSize) {
        if (process.pages.count(static_cast<DWORD>(page)) == 0)
            return false;
    }
    return true;
}

void CopyOut(const winmodel::Process& process, std::uint64_t address, std::uint64_t size, BYTE* target)
{
    while (size > 0) {
        const DWORD page = PageOf(address);
        const size_t offset = static_cast<size_t>(address - page);
        const size_t count = static_cast<size_t>(std::min<std::uint64_t>(size, kPageSize - offset));
        const std::vector<BYTE>& bytes = process.pages.at(page);
        // A page stored short reads as zero past its end.
        const size_t stored = offset < bytes.size() ? std::min(count, bytes.size() - offset) : 0;
        std::memcpy(target, bytes.data() + offset, stored);
        std::memset(target + stored, 0, count - stored);
        target += count;
        address += count;
        size -= count;
    }
}

} // namespace

namespace winmodel {

void Process::Write(DWORD address, const void* bytes, size_t count)
{
    if (std::uint64_t{address} + count > kAddressSpaceEnd)
        throw std::out_of_range("write past the end of the 32-bit address space");
    const BYTE* source = static_cast<const BYTE*>(bytes);
    std::uint64_t at = address;
    while (count > 0) {
        const DWORD page = PageOf(at);
        const size_t offset = static_cast<size_t>(at - page);
        const size_t chunk = std::min<size_t>(count, kPageSize - offset);
        // A page keeps the bytes up to the last one written; the rest reads as zero. A thread's
        // block then takes its 40 bytes, not a page.
        std::vector<BYTE>& target = pages[page];
        target.resize(std::max(target.size(), offset + chunk));
        std::memcpy(target.data() + offset, source, chunk);
        source += chunk;
        at += chunk;
        count -= chunk;
    }
}

void Process::WriteDword(DWORD address, DWORD value)
{
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                           static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    Write(address, bytes, sizeof(bytes));
}

} // namespace winmodel

extern "C" {

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size,
                              SIZE_T* numberOfBytesRead)
{
    CallRecorder call(CallId::ReadProcessMemory, process, baseAddress, buffer, size, numberOfBytesRead);
    const ProcessObject* object = winmodel::detail::Lookup<ProcessObject>(process);
    if (numberOfBytesRead != nullptr)
        *numberOfBytesRead = 0;
    if (call.Injected(object ? std::optional<DWORD>(object->pid) : std::nullopt))
        return call.Fail(FALSE, ERROR_PARTIAL_COPY);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if (!winmodel::detail::Grants(object->access, PROCESS_VM_READ))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    if (size == 0)
        return call.Return(TRUE);
    if (buffer == nullptr)
        return call.Fail(FALSE, ERROR_NOACCESS);

    // An ended process has no address space left; a read touching any unreadable byte
    // copies nothing.
    const winmodel::Process* target = winmodel::FindProcess(object->pid);
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(baseAddress);
    if (target == nullptr || !target->alive || !IsReadable(*target, address, size))
        return call.Fail(FALSE, ERROR_PARTIAL_COPY);
    CopyOut(*target, address, size, static_cast<BYTE*>(buffer));
    if (numberOfBytesRead != nullptr)
        *numberOfBytesRead = size;
    return call.Return(TRUE);
}
}
