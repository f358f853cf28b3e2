// Judging files on several threads: std::thread on the host, CreateThread on Windows,
// where mingw-w64's default thread model has no std::thread.
#pragma once

#include <functional>

// The processors this process may run on; at least 1.
unsigned ProcessorCount();

// Runs work on that many threads at once, the calling thread being one of them, and returns
// once every one has returned. One thread starts no other; threads the system refuses are
// done without, so work must share out what it does by itself.
void RunInParallel(unsigned threads, const std::function<void()>& work);
