// The hosts a fleet summary expects a record of: the inventory's names.
#pragma once

#include <vector>

#include "WString.h"

// One host name a line (blank lines, # comments and the "hosts (N):" line of
// `ansible --list-hosts` left out), or the JSON of `ansible-inventory --list`. False with why
// when the file can't be read.
bool ReadExpectedHosts(const WString& path, std::vector<WString>& hosts, WString& why);
