// Counts the bytes of files that the Win32 subset actually reads: what its read calls
// return, and which pages of its mapped views are touched. The layer's mmap, munmap, read
// and pread are wrapped at link time (-Wl,--wrap); each view starts without access and a
// page becomes readable, and counted, at its first touch.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReadCount {
    std::uint64_t readBytes = 0;    // returned by read and pread
    std::uint64_t viewsMapped = 0;  // file views the layer mapped
    std::uint64_t pagesTouched = 0; // distinct pages of those views touched
    std::uint64_t touchedBytes = 0; // the same pages in bytes, clipped to each view's length

    std::uint64_t Total() const { return readBytes + touchedBytes; }
};

// Counting is off until started; the counts cover what happened since the last start.
void StartCounting();
ReadCount StopCounting();
