// RunInParallel: the threads asked for run the work at the same time, the caller among them,
// and the call returns only once every one has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "Parallel.h"

namespace {

TEST(RunInParallelTest, EveryThreadRunsTheWorkAtOnceAndIsWaitedFor)
{
    for (const unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        std::mutex lock;
        std::condition_variable arrived;
        unsigned waiting = 0;
        bool allMet = true;
        std::set<std::thread::id> ids;
        std::atomic<unsigned> finished{0};
        RunInParallel(threads, [&] {
            std::unique_lock<std::mutex> hold(lock);
            ids.insert(std::this_thread::get_id());
            ++waiting;
            arrived.notify_all();
            // Each waits for all the others: work run one after another would never meet.
            if (!arrived.wait_for(hold, std::chrono::seconds(20), [&] { return waiting == threads; }))
                allMet = false;
            hold.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
        EXPECT_TRUE(allMet);
        EXPECT_EQ(threads, finished.load()) << "returned before every thread had";
        EXPECT_EQ(threads, ids.size());
        EXPECT_EQ(1u, ids.count(std::this_thread::get_id())) << "the caller is one of them";
    }
}

} // namespace
