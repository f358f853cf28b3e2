/*
 * Opens and rewrites the offline SYSTEM hive for hivex. Open reaches the file through winmodel's
 * open beneath the Windows directory and checks its 4096-byte base block by hand. Only then does
 * hivex open the same descriptor through /proc/self/fd. Commit copies the file's current bytes,
 * using the m_fd and m_size that Open set, to a new file. It then has hivex write the changed hive
 * into the file that winmodel puts in the original's place.
 */
#include "SystemHive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <winmodel_beneath.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "BeneathErrors.h"
#include "Descriptor.h"
#include "Format.h"
#include "Services.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "Utf8.h"

namespace {

constexpr size_t kBaseBlockBytes = 4096;

// Reads a little-endian 32-bit value: bytes 00 10 00 00 give 4096.
std::uint32_t Dword(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The descriptor as hivex opens it again: the same file, whatever lies at its path now.
std::string ThroughDescriptor(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Copies size bytes from offset 0 with pread, so from's file position plays no part. An end of
// file before size, or any error other than EINTR, fails the copy.
bool CopyBytes(int from, int to, unsigned long long size)
{
    std::vector<char> buffer(1 << 20);
    for (unsigned long long done = 0; done < size;) {
        const size_t want = static_cast<size_t>(std::min<unsigned long long>(buffer.size(), size - done));
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (!WriteAll(to, buffer.data(), static_cast<size_t>(got)))
            return false;
        done += static_cast<unsigned long long>(got);
    }
    return true;
}

} // namespace

WString SystemHivePath(const WString& systemRoot)
{
    // Builds a Windows-style path: "C:\Windows" gives "C:\Windows\System32\config\SYSTEM".
    return systemRoot + TEXT("\\System32\\config\\SYSTEM");
}

bool SystemHive::Open(const WString& systemRoot, bool forWriting, WString& error)
{
    m_path = SystemHivePath(systemRoot);
    DWORD failure = ERROR_SUCCESS;
    m_fd.reset(winmodel::OpenBeneathForReading(m_path.c_str(), failure));
    if (m_fd.get() < 0) {
        error = ShownOnHost(m_path) + TEXT(": can't open the SYSTEM hive: ") + RefusalWords(failure);
        return false;
    }
    // The checks run before hivex parses anything, so a file that fails them never reaches hivex.
    if (!CheckBaseBlock(forWriting, error))
        return false;
    // hivex reopens /proc/self/fd/N, which names the file already checked even if its path now
    // leads elsewhere.
    m_hive.reset(hivex_open(ThroughDescriptor(m_fd.get()).c_str(), forWriting ? HIVEX_OPEN_WRITE : 0));
    if (!m_hive) {
        error = ShownOnHost(m_path) + TEXT(": can't read the SYSTEM hive: ") + FromUtf8(std::strerror(errno));
        return false;
    }
    return true;
}

bool SystemHive::CheckBaseBlock(bool forWriting, WString& error)
{
    struct stat info;
    unsigned char block[kBaseBlockBytes];
    // A file shorter than one base block, or not starting with "regf", is refused.
    if (::fstat(m_fd.get(), &info) != 0 ||
        ::pread(m_fd.get(), block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) ||
        std::memcmp(block, "regf", 4) != 0) {
        error = ShownOnHost(m_path) + TEXT(": not a registry hive");
        return false;
    }
    m_size = static_cast<unsigned long long>(info.st_size);
    // The file may be no longer than the base block plus the 32-bit size stored at offset 0x28.
    // For example, 8388608 there allows 8392704 bytes. kMaximumHiveBytes caps the size regardless.
    const unsigned long long declared = kBaseBlockBytes + Dword(block + 0x28);
    if (m_size > declared || m_size > kMaximumHiveBytes) {
        error = Format(TEXT("%s: the SYSTEM hive is %llu bytes, more than its base block says (%llu) or "
                            "than the %llu this tool reads: refused"),
                       ShownOnHost(m_path).c_str(), m_size, declared, kMaximumHiveBytes);
        return false;
    }
    // Unequal sequence numbers: Windows stopped before it wrote the hive out, and the
    // changes since are only in SYSTEM.LOG1/LOG2, which a write here would make it drop.
    if (forWriting && Dword(block + 4) != Dword(block + 8)) {
        error = ShownOnHost(m_path) +
                TEXT(": the SYSTEM hive still has changes only in its logs (SYSTEM.LOG1, SYSTEM.LOG2): it is "
                     "not changed. Start that Windows and shut it down fully (shutdown /s /t 0, or with Fast "
                     "Startup off) for a clean hive, then run again");
        return false;
    }
    return true;
}

bool SystemHive::Commit(const WString& copyPath, WString& error)
{
    // The copy is made first; if it fails, the hive is not written at all, so no rewrite happens
    // without the earlier bytes kept.
    DWORD failure = winmodel::WriteBeneath(copyPath.c_str(), false,
                                           [&](int fd) { return CopyBytes(m_fd.get(), fd, m_size); });
    if (failure != ERROR_SUCCESS) {
        error =
            ShownOnHost(copyPath) + TEXT(": can't keep the SYSTEM hive as it was: ") + RefusalWords(failure);
        return false;
    }
    failure = winmodel::WriteBeneath(m_path.c_str(), true, [&](int fd) {
        // hivex writes the whole changed hive into the descriptor that WriteBeneath supplies,
        // reached by its /proc path.
        return hivex_commit(m_hive.get(), ThroughDescriptor(fd).c_str(), 0) == 0;
    });
    if (failure != ERROR_SUCCESS) {
        error = ShownOnHost(m_path) + TEXT(": can't write the SYSTEM hive: ") + RefusalWords(failure) +
                TEXT("; it is as it was");
        return false;
    }
    return true;
}
