#include <limits.h>
#include <unistd.h>

#include "ComputerName.h"
#include "HostName.h"
#include "Services.h"

// The Windows tree swept on the host carries its own name in its SYSTEM hive; where that
// can't be read, the report names the system the scanner ran on, and says so.
MachineName ComputerName(const WString& systemRoot)
{
    if (!systemRoot.empty()) {
        WString offline = SystemComputerName(systemRoot);
        if (!offline.empty())
            return {std::move(offline), "registry"};
    }
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {WString(), "host-name"};
    return {FromUtf8Escaped(name), "host-name"};
}
