// Counts the allocations of this program through a replaced global operator new.
#pragma once

#include <cstddef>

std::size_t AllocationCount();
