// The caller's system modules: GetModuleHandleW and GetProcAddress.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

namespace {

// The signature of OpenThread, used to call the address that GetProcAddress returns.
typedef HANDLE(WINAPI* OpenThreadFunction)(DWORD, BOOL, DWORD);

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { winmodel::Reset(); }
};

TEST_F(ModuleTest, ModuleNamesMatchWithoutAsciiCaseWithOrWithoutDll)
{
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    // Matching ignores ASCII case and accepts the name with or without .dll, and every form
    // returns the same handle.
    for (const char16_t* name : {u"Kernel32", u"KERNEL32.DLL", u"kernel32", u"Kernel32.Dll"})
        EXPECT_EQ(GetModuleHandleW(name), kernel32);
    EXPECT_NE(GetModuleHandleW(u"ntdll"), nullptr);
    EXPECT_NE(GetModuleHandleW(u"ntdll"), kernel32);

    // Partial names, extra or other suffixes, unknown modules and the empty name all fail with
    // ERROR_MOD_NOT_FOUND.
    for (const char16_t* name :
         {u"kernel", u"kernel32.dl", u"kernel32.dll.aslr", u"kernel32.exe", u"user32", u""}) {
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleW(name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    // A module handle is not a kernel handle: nothing to close.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    // The call log keeps each name as text, and the first GetModuleHandleW call was the one that
    // asked for kernel32.dll.
    EXPECT_EQ(winmodel::CallsNamed("GetModuleHandleW")[0].texts,
              (std::vector<std::u16string>{u"kernel32.dll"}));
}

TEST_F(ModuleTest, OpenThreadFoundAtRunTimeIsTheLayersOwn)
{
    winmodel::AddProcess(680, 624, u"services.exe").AddThread({684, 0x7FFDD000, 0x00090000, 0x401000});
    const FARPROC proc = GetProcAddress(GetModuleHandleW(u"Kernel32"), "OpenThread");
    ASSERT_NE(proc, nullptr);
    // FARPROC is cast to a plain function pointer first, then to OpenThread's signature.
    const auto openThread = reinterpret_cast<OpenThreadFunction>(reinterpret_cast<void (*)()>(proc));
    HANDLE thread = openThread(THREAD_ALL_ACCESS, FALSE, 684);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(TerminateThread(thread, 0));
    CloseHandle(thread);

    const std::vector<winmodel::Call> lookups = winmodel::CallsNamed("GetProcAddress");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].texts, (std::vector<std::u16string>{u"OpenThread"}));
    ASSERT_EQ(winmodel::CallsNamed("OpenThread").size(), 1u);
    // The call through the looked-up address is logged as an OpenThread call, with its raw
    // arguments, including the access mask as a number.
    EXPECT_EQ(winmodel::CallsNamed("OpenThread")[0].args, (std::vector<std::uint64_t>{0x1FFFFF, FALSE, 684}));
}

TEST_F(ModuleTest, UnknownProceduresAndModulesGiveNull)
{
    const HMODULE kernel32 = GetModuleHandleW(u"Kernel32");
    struct Case {
        HMODULE module;
        const char* name;
        DWORD error;
    };
    const Case cases[] = {
        {kernel32, "openthread", ERROR_PROC_NOT_FOUND}, // export names keep their case
        {kernel32, "OpenThreadW", ERROR_PROC_NOT_FOUND},
        {kernel32, reinterpret_cast<const char*>(0x0123), ERROR_PROC_NOT_FOUND}, // an ordinal
        {GetModuleHandleW(u"ntdll"), "OpenThread", ERROR_PROC_NOT_FOUND},
        {reinterpret_cast<HMODULE>(0x12340000), "OpenThread", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Naming the count of the next call makes exactly that call fail, and the call after it
    // succeeds.
    winmodel::FailCall("GetProcAddress", winmodel::CallCount("GetProcAddress") + 1);
    EXPECT_EQ(GetProcAddress(kernel32, "OpenThread"), nullptr);
    EXPECT_NE(GetProcAddress(kernel32, "OpenThread"), nullptr);
}

} // namespace
