// Work shared out over several threads.
#pragma once

#include <functional>

// Runs work on that many threads at once, the calling thread being one of them, and returns
// once every one has returned. One thread starts no other; threads the system refuses are
// done without, so work must share out what it does by itself.
void RunInParallel(unsigned threads, const std::function<void()>& work);
