// Threads of the model: their environment blocks in memory, opening and terminating them.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

#include <algorithm>
#include <vector>

namespace {

// Converts a 32-bit model address into the pointer that ReadProcessMemory takes, widening it
// through ULONG_PTR first.
LPCVOID At(DWORD address)
{
    return reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address));
}

// Assembles a DWORD lowest byte first, so the bytes 00 00 A7 00 give 0x00A70000. The last byte is
// widened to DWORD before the shift by 24, so a value of 0x80 or more does not shift into an int's
// sign bit.
DWORD LittleEndian(const BYTE* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | DWORD{bytes[3]} << 24;
}

// The fixture's process 680 has threads 684 and 712, and 712 refuses termination. Each test gets
// one read handle, which TearDown closes.
class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        winmodel::Process& services = winmodel::AddProcess(680, 624, u"services.exe");
        services.AddThread({684, 0x7FFDD000, 0x00090000, 0x0100A000});
        winmodel::Thread worm{712, 0x7FFDC000, 0x00A70000, 0x10001234};
        worm.terminateFails = true;
        services.AddThread(worm);
        // The handle is opened after the threads are added, so their blocks and stacks are in
        // memory. It carries only PROCESS_VM_READ.
        m_process = OpenProcess(PROCESS_VM_READ, FALSE, 680);
    }
    void TearDown() override { CloseHandle(m_process); }

    HANDLE m_process = nullptr;
};

TEST_F(ThreadTest, AddThreadLaysOutTheBlockAndTheStartWord)
{
    BYTE block[64];
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(m_process, At(0x7FFDC000), block, sizeof(block), &read));
    EXPECT_EQ(read, sizeof(block));
    EXPECT_EQ(LittleEndian(block + 0x04), 0x00A70000u); // stack base
    EXPECT_EQ(LittleEndian(block + 0x18), 0x7FFDC000u); // self
    EXPECT_EQ(LittleEndian(block + 0x20), 680u);        // process id
    EXPECT_EQ(LittleEndian(block + 0x24), 712u);        // thread id
    // The block's first word stays zero.
    EXPECT_EQ(LittleEndian(block + 0x00), 0u);

    BYTE start[4];
    // The start word sits 12 bytes below the stack base, at 0x00A6FFF4.
    ASSERT_TRUE(ReadProcessMemory(m_process, At(0x00A70000 - 12), start, sizeof(start), &read));
    EXPECT_EQ(LittleEndian(start), 0x10001234u);
    EXPECT_EQ(winmodel::FindProcess(680)->FindThread(712)->start, 0x10001234u);
    EXPECT_EQ(winmodel::FindProcess(680)->FindThread(999), nullptr);
}

TEST_F(ThreadTest, ABlockPageReadsWholeAndLaterWritesKeepWhatItHeld)
{
    // The page is filled with 0xCC first, so any byte the read failed to write would show up as
    // non-zero.
    std::vector<BYTE> page(winmodel::kPageSize, 0xCC);
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(m_process, At(0x7FFDC000), page.data(), page.size(), &read));
    EXPECT_EQ(LittleEndian(&page[0x24]), 712u);
    // Everything past the thread id field at 0x24 reads as zero.
    EXPECT_TRUE(std::all_of(page.begin() + 0x28, page.end(), [](BYTE b) { return b == 0; }));

    // Written below and beyond what the page held: both bytes and the block are there.
    winmodel::Process& services = *winmodel::FindProcess(680);
    // One write goes to the page's last word and one inside the block below the thread id. The
    // read must show both and still hold 712 at 0x24.
    services.WriteDword(0x7FFDC000 + 0xFFC, 0x11223344);
    services.WriteDword(0x7FFDC000 + 0x08, 0x55667788);
    ASSERT_TRUE(ReadProcessMemory(m_process, At(0x7FFDC000), page.data(), page.size(), &read));
    EXPECT_EQ(LittleEndian(&page[0xFFC]), 0x11223344u);
    EXPECT_EQ(LittleEndian(&page[0x08]), 0x55667788u);
    EXPECT_EQ(LittleEndian(&page[0x24]), 712u);
    // The untouched middle of the page stays zero.
    EXPECT_EQ(LittleEndian(&page[0x800]), 0u);
}

TEST_F(ThreadTest, TerminateEndsTheThreadAndFreesItsBlock)
{
    HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, 684);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(TerminateThread(thread, 5));
    const winmodel::Thread& ended = *winmodel::FindProcess(680)->FindThread(684);
    EXPECT_FALSE(ended.alive);
    EXPECT_EQ(ended.exitCode, std::optional<DWORD>(5));
    EXPECT_TRUE(winmodel::FindProcess(680)->alive);

    BYTE block[64];
    SIZE_T read = 0;
    // The block is freed, so a read at its address fails.
    EXPECT_FALSE(ReadProcessMemory(m_process, At(0x7FFDD000), block, sizeof(block), &read));
    // Its stack stays, as after TerminateThread on Windows.
    EXPECT_TRUE(ReadProcessMemory(m_process, At(0x00090000 - 12), block, 4, &read));

    SetLastError(0);
    EXPECT_FALSE(TerminateThread(thread, 6));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // An ended thread cannot be opened, and the error is the same invalid parameter given for a
    // missing thread.
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, 684), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(ThreadTest, RefusalsCarryThePlatformsErrors)
{
    // AddThread returns a reference, so the flag is set on the stored thread, not on a copy.
    winmodel::FindProcess(680)->AddThread({720, 0x7FFDB000, 0x00B70000, 0x401000}).openFails = true;
    SetLastError(0);
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, 720), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, 4242), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE worm = OpenThread(THREAD_ALL_ACCESS, FALSE, 712);
    ASSERT_NE(worm, nullptr);
    SetLastError(0);
    EXPECT_FALSE(TerminateThread(worm, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(winmodel::FindProcess(680)->FindThread(712)->alive);

    HANDLE queryOnly = OpenThread(0x0040, FALSE, 684); // THREAD_QUERY_INFORMATION
    // A handle with only the query right cannot terminate the thread.
    EXPECT_FALSE(TerminateThread(queryOnly, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(winmodel::FindProcess(680)->FindThread(684)->alive);

    // A process handle is not a thread handle.
    EXPECT_FALSE(TerminateThread(m_process, 0));
    // Passing a process handle where a thread handle belongs gives ERROR_INVALID_HANDLE, not an
    // access error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(worm);
    CloseHandle(queryOnly);
}

} // namespace
