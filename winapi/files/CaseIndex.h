// The names of a directory by their ASCII case, kept from one listing by the kernel's notices of
// each change to the directory since: a name missing from a large directory costs a look-up, not
// a listing, so that acting on each of its files costs in proportion to their number.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winmodel::detail {

// The entries of directory other than name that equal it without regard to ASCII case, in byte
// order; none when no index can be kept (no inotify, no /proc): the caller then lists.
std::optional<std::vector<std::string>> IndexedCaseMatches(int directory, const std::string& name);

} // namespace winmodel::detail
