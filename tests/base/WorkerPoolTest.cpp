#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

std::size_t Processors() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs a piece of `count` items, each waiting a moment so that the threads overlap; gives how
// often each item was called and the most calls running at once.
struct Piece {
  std::vector<int> calls;
  std::size_t mostAtOnce = 0;
  std::set<std::thread::id> threads;

  Piece(WorkerPool& pool, std::size_t count) : calls(count, 0) {
    std::mutex mutex;
    std::atomic<std::size_t> running{0};
    pool.ForEach(count, [&](std::size_t i) {
      const std::size_t now = ++running;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ++calls[i];
        mostAtOnce = std::max(mostAtOnce, now);
        threads.insert(std::this_thread::get_id());
      }
      --running;
    });
  }
};

TEST(WorkerPoolTest, CallsEveryItemOnceWithNoMoreThreadsThanProcessors) {
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{3}, 4 * Processors()}) {
    WorkerPool pool;
    const Piece piece(pool, count);
    EXPECT_EQ(piece.calls, std::vector<int>(count, 1)) << count << " items";
    EXPECT_LE(piece.mostAtOnce, Processors()) << count << " items";
    EXPECT_LE(pool.Started() + 1, std::max<std::size_t>(1, std::min(count, Processors())))
        << "no thread started that has no item to take";
  }
}

TEST(WorkerPoolTest, KeepsItsThreadsForTheNextPieceAndHonoursItsBound) {
  WorkerPool pool(3);
  const Piece first(pool, 50);
  const std::size_t started = pool.Started();
  EXPECT_LE(started, 2u) << "three threads at most, the caller's included";
  EXPECT_LE(first.mostAtOnce, 3u);
  for (int round = 0; round < 5; ++round) {
    const Piece next(pool, 20);
    EXPECT_EQ(next.calls, std::vector<int>(20, 1));
    EXPECT_EQ(pool.Started(), started) << "the same threads take every piece";
  }
}

TEST(WorkerPoolTest, ABoundOfOneLeavesEverythingToTheCaller) {
  WorkerPool pool(1);
  const Piece piece(pool, 10);
  EXPECT_EQ(piece.calls, std::vector<int>(10, 1));
  EXPECT_EQ(pool.Started(), 0u);
  EXPECT_EQ(piece.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace quillmere
