#include <limits.h>
#include <unistd.h>

#include "ComputerName.h"
#include "HostName.h"

// The Windows tree swept on the host carries its own name only in its registry, which is
// not read offline; the report names the system the scanner ran on, and says so.
MachineName ComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {WString(), "host-name"};
    return {FromUtf8Escaped(name), "host-name"};
}
