#include "HandlerFault.h"

#include <exception>
#include <new>

namespace afx_fault {

const WCHAR kOutOfMemory[] = TEXT("内存不足，操作未能完成。");
const WCHAR kFailedWithReason[] = TEXT("操作未能完成：");
const WCHAR kUnknownFault[] = TEXT("发生未知错误，操作未能完成。");

namespace {

const WCHAR kReplacementCharacter = 0xFFFD;

// Copies as much of source as fits after the units already in fault, and terminates it.
void Append(FaultText& fault, size_t& length, const WCHAR* source)
{
    for (; *source != 0 && length + 1 < kMaxTextUnits; ++source) {
        fault.text[length++] = *source;
    }
    fault.text[length] = 0;
}

// The message of an exception is narrow text in no promised encoding: ASCII is kept, every
// other byte stands out as the replacement character.
void AppendNarrow(FaultText& fault, size_t& length, const char* source)
{
    for (; *source != 0 && length + 1 < kMaxTextUnits; ++source) {
        const auto byte = static_cast<unsigned char>(*source);
        fault.text[length++] = byte < 0x80 ? static_cast<WCHAR>(byte) : kReplacementCharacter;
    }
    fault.text[length] = 0;
}

FaultText Fixed(const WCHAR* text)
{
    FaultText fault;
    size_t length = 0;
    Append(fault, length, text);
    return fault;
}

} // namespace

FaultText DescribeCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Fixed(kOutOfMemory);
    } catch (const std::exception& e) {
        const char* reason = e.what();
        if (reason == nullptr || *reason == 0) {
            return Fixed(kUnknownFault);
        }
        FaultText fault;
        size_t length = 0;
        Append(fault, length, kFailedWithReason);
        AppendNarrow(fault, length, reason);
        return fault;
    } catch (...) {
        return Fixed(kUnknownFault);
    }
}

} // namespace afx_fault
