// libFuzzer target: the input is a driver file. It goes through the version reader as the
// verdict uses it (GetLegalCopyright over the host layer's version calls) and through
// GetCertificateData on a view of exactly the input's size, with the certificate search.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <winmodel.h>

#include "DriverVerdict.h"
#include "NameCompare.h"
#include "Utf8.h"

namespace {

// The file that stands for the input; one per fuzzing process.
class CInputFile {
public:
    CInputFile()
        : m_path("/dev/shm/zorvak-fuzz-" + std::to_string(::getpid()) + ".sys"),
          m_fd(::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          m_widePath(FromUtf8(m_path))
    {
        if (m_fd < 0) {
            std::perror(m_path.c_str());
            std::abort();
        }
    }
    ~CInputFile()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

    const WCHAR* Hold(const std::uint8_t* data, size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
        return m_widePath.c_str();
    }

private:
    std::string m_path;
    int m_fd;
    WString m_widePath;
};

const WCHAR kSignerName[] = TEXT("Realtek Semiconductor Corp");

bool NamesSigner(const BYTE* table, DWORD size)
{
    WString text(size, 0);
    for (DWORD i = 0; i < size; ++i)
        text[i] = table[i];
    return ContainsUnits(text, kSignerName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static CInputFile input;
    if (size > 0x7800 * 4)
        return -1; // larger than any file the verdict maps; keeps the corpus small

    WString copyright;
    if (GetLegalCopyright(input.Hold(data, size), copyright))
        (void)ContainsUnits(copyright, TEXT("Microsoft"));
    winmodel::ClearCalls();

    DWORD tableSize = 0;
    const std::unique_ptr<BYTE[]> table = GetCertificateData(data, static_cast<DWORD>(size), tableSize);
    if (table)
        (void)NamesSigner(table.get(), tableSize);
    return 0;
}
