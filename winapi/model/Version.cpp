// The Windows version of the modelled machine, and what it changes: before Vista the
// all-access masks were smaller, and the system refuses any access bit beyond them.
#include <stdexcept>

#include "ModelState.h"
#include "ProcessObjects.h"

namespace {

struct KnownVersion {
    const char* text;
    DWORD major;
    DWORD minor;
};

const KnownVersion kVersions[] = {
    {"5.1", 5, 1}, {"5.2", 5, 2}, {"6.0", 6, 0}, {"6.1", 6, 1}, {"10.0", 10, 0},
};

const KnownVersion* FindVersion(const std::string& text)
{
    for (const KnownVersion& known : kVersions) {
        if (text == known.text)
            return &known;
    }
    return nullptr;
}

} // namespace

namespace winmodel {

bool IsKnownWindowsVersion(const std::string& version)
{
    return FindVersion(version) != nullptr;
}

void SetWindowsVersion(const std::string& version)
{
    const KnownVersion* known = FindVersion(version);
    if (known == nullptr)
        throw std::invalid_argument("SetWindowsVersion: the model has no Windows version \"" + version +
                                    "\"");
    detail::State().majorVersion = known->major;
    detail::State().minorVersion = known->minor;
}

std::string WindowsVersion()
{
    const detail::ModelState& state = detail::State();
    return std::to_string(state.majorVersion) + "." + std::to_string(state.minorVersion);
}

namespace detail {

bool IsAccessKnown(DWORD desiredAccess, DWORD allAccessBeforeVista)
{
    return State().majorVersion >= 6 || (desiredAccess & ~allAccessBeforeVista) == 0;
}

} // namespace detail
} // namespace winmodel
