// The memory of a modelled process: readable pages, reads that touch anything else fail.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

#include <cstring>

namespace {

LPCVOID At(std::uint64_t address)
{
    return reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address));
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        winmodel::Process& process = winmodel::AddProcess(680, 624, u"services.exe");
        // Two adjacent readable pages, then a hole, then the last page of the address space.
        process.WriteDword(0x00010000, 0x11111111);
        process.WriteDword(0x00011FFC, 0x22222222);
        process.WriteDword(0xFFFFF000, 0x33333333);
        m_process = OpenProcess(PROCESS_VM_READ, FALSE, 680);
    }
    void TearDown() override { CloseHandle(m_process); }

    HANDLE m_process = nullptr;
};

TEST_F(MemoryTest, ReadsSucceedOnlyWhenEveryByteIsReadable)
{
    struct Case {
        std::uint64_t address;
        SIZE_T size;
        bool readable;
    };
    const Case cases[] = {
        {0x00010000, 64, true},      {0x00010FFC, 8, true}, // across two readable pages
        {0x00011FFC, 4, true},                              // ends at the end of a page
        {0x00011FFD, 4, false},                             // one byte into the hole
        {0x0000FFFF, 2, false},                             // starts before the first page
        {0x00012000, 64, false},                            // the hole
        {0xFFFFFFFC, 4, true},                              // the last word of the address space
        {0xFFFFFFFD, 4, false},                             // past the end of 32 bits
        {0x00010000, 0x2001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.size);
        std::vector<BYTE> buffer(c.size, 0xCC);
        SIZE_T read = 12345;
        SetLastError(0);
        const BOOL ok = ReadProcessMemory(m_process, At(c.address), buffer.data(), c.size, &read);
        EXPECT_EQ(ok != FALSE, c.readable);
        EXPECT_EQ(read, c.readable ? c.size : 0);
        if (!c.readable) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
            EXPECT_EQ(buffer, std::vector<BYTE>(c.size, 0xCC)); // nothing copied
        }
    }
}

TEST_F(MemoryTest, ReadCopiesTheBytesAcrossPages)
{
    BYTE bytes[8];
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(m_process, At(0x00011FFC), bytes, 4, &read));
    EXPECT_EQ(std::memcmp(bytes, "\x22\x22\x22\x22", 4), 0);
    winmodel::FindProcess(680)->Write(0x00010FFE, "\xAA\xBB\xCC\xDD", 4);
    ASSERT_TRUE(ReadProcessMemory(m_process, At(0x00010FFC), bytes, 8, &read));
    EXPECT_EQ(std::memcmp(bytes, "\x00\x00\xAA\xBB\xCC\xDD\x00\x00", 8), 0);
    // The count is optional.
    EXPECT_TRUE(ReadProcessMemory(m_process, At(0x00010000), bytes, 4, nullptr));
}

TEST_F(MemoryTest, ReadNeedsTheRightAndALiveProcess)
{
    BYTE bytes[4];
    SIZE_T read = 0;
    HANDLE terminateOnly = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    SetLastError(0);
    EXPECT_FALSE(ReadProcessMemory(terminateOnly, At(0x00010000), bytes, 4, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_FALSE(ReadProcessMemory(nullptr, At(0x00010000), bytes, 4, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ASSERT_TRUE(TerminateProcess(terminateOnly, 0));
    EXPECT_FALSE(ReadProcessMemory(m_process, At(0x00010000), bytes, 4, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
    CloseHandle(terminateOnly);
}

TEST_F(MemoryTest, WritePastTheAddressSpaceIsRefused)
{
    EXPECT_THROW(winmodel::FindProcess(680)->WriteDword(0xFFFFFFFE, 1), std::out_of_range);
}

} // namespace
