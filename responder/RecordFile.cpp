/*
 * Writes reports through a partial file beside the target, which takes the target's place only
 * once it is fully written. Also tests whether a path lies in a drivers directory by creating a
 * probe file beside it and looking for the probe's name in each directory's listing. Create must
 * precede Commit; if Commit is never reached, the destructor closes and removes the partial file.
 */
#include "RecordFile.h"

#include <windows.h>

#include <random>

#include "DriversDirectories.h"
#include "Format.h"
#include "Handles.h"
#include "SweptDirectories.h"
#include "System.h"

namespace {

// A name beside path that no one else uses.
WString BesidePath(const WString& path, const WCHAR* what)
{
    std::random_device random;
    return path + Format(TEXT(".%s-%08x%08x"), what, random(), random());
}

WString LastComponent(const WString& path)
{
    const size_t slash = path.find_last_of(TEXT("\\/"));
    return slash == WString::npos ? path : path.substr(slash + 1);
}

bool Listed(const WString& directory, const WString& name)
{
    WIN32_FIND_DATAW record;
    const WString pattern = directory + TEXT("\\") + name;
    CFindHandle search(::FindFirstFileW(pattern.c_str(), &record));
    return search.IsValid();
}

bool ListedInDriversDirectory(const WString& name)
{
    for (const WString& directory : DriversDirectories(SweptDirectoryTemplates())) {
        if (Listed(directory, name))
            return true;
    }
    return false;
}

} // namespace

ReportFile::~ReportFile()
{
    if (m_file) {
        m_file.reset();
        RemoveFile(m_partial);
    }
}

bool ReportFile::Create(const WString& path)
{
    m_path = path;
    m_partial = BesidePath(path, TEXT("partial"));
    m_file.reset(OpenFile(m_partial, "wbx"));
    return m_file != nullptr;
}

bool ReportFile::Commit(const std::string& text)
{
    // Releasing here means the destructor will not remove the partial file a second time, and the
    // handle is closed exactly once whether or not the write succeeds.
    std::FILE* file = m_file.release();
    const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                         std::fflush(file) == 0;
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (written && closed && ReplaceFile(m_partial, m_path))
        return true;
    // Saved because RemoveFile may overwrite errno; the caller sees the error of the step that
    // failed.
    const int error = errno;
    RemoveFile(m_partial);
    errno = error;
    return false;
}

bool IsInDriversDirectory(const WString& path)
{
    const WString probe = BesidePath(path, TEXT("probe"));
    std::FILE* file = OpenFile(probe, "wbx");
    if (file == nullptr)
        return false; // then it can't be written either, which the caller says
    std::fclose(file);
    // Only the bare name is looked up, so the caller's spelling of the directory (case, links,
    // relative) doesn't matter.
    const bool inside = ListedInDriversDirectory(LastComponent(probe));
    // The probe is removed whatever the answer, leaving nothing beside the path.
    RemoveFile(probe);
    return inside;
}
