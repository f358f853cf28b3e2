/*
 * Starts up to threads-1 helper threads on work, then runs work on the caller itself.
 */
#include "Parallel.h"

#include "Jobs.h"

void RunInParallel(unsigned threads, const std::function<void()>& work)
{
    ThreadGroup group;
    for (unsigned started = 1; started < threads; ++started) {
        if (!group.Start(work))
            break;
    }
    work();
}
