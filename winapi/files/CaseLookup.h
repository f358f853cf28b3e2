// Which entry of a directory a component names, by exact name first and then without regard
// to ASCII case.
#pragma once

#include <windows.h>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace winmodel::detail {

// The entry of directory that name stands for: the exact name when it is there (and
// wholeCase is not asked), else the one entry equal to it without regard to ASCII case, else
// name as given. Several candidates are an ambiguity (ERROR_DUP_NAME in error, no result).
// With found, what the exact look-up saw of name, not following a link (st_mode 0 when the
// entry taken was not seen).
std::optional<std::string> Choose(int directory, const std::string& name, bool wholeCase, DWORD& error,
                                  struct stat* found = nullptr);

} // namespace winmodel::detail
