#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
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

// The caller's own work runs beside the piece: the threads take items meanwhile, and every item
// is done once before the call returns, also when the caller's work fails.
TEST(WorkerPoolTest, TheCallersOwnWorkRunsBesideThePiece) {
  if (Processors() < 2) GTEST_SKIP() << "one processor: no thread can run beside the caller";
  for (const bool fails : {false, true}) {
    WorkerPool pool;
    std::vector<std::atomic<int>> calls(40);
    std::atomic<std::size_t> done{0};
    std::thread::id ownThread;
    std::size_t doneWhileOwn = 0;
    const auto run = [&] {
      pool.ForEachBeside(
          calls.size(),
          [&](std::size_t i) {
            ++calls[i];
            ++done;
          },
          [&] {
            ownThread = std::this_thread::get_id();
            // Waits for the threads to take items, which they do without the caller.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (done.load() == 0 && std::chrono::steady_clock::now() < deadline)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            doneWhileOwn = done.load();
            if (fails) throw std::runtime_error("own work failed");
          });
    };
    if (fails) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      run();
    }
    EXPECT_EQ(ownThread, std::this_thread::get_id()) << "the caller runs its own work";
    EXPECT_GT(doneWhileOwn, 0u) << "items were taken while the caller was busy";
    for (std::size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ(calls[i].load(), 1) << "item " << i << (fails ? " after a failure" : "");
  }
  WorkerPool empty;
  bool ran = false;
  empty.ForEachBeside(
      0, [](std::size_t) {}, [&] { ran = true; });
  EXPECT_TRUE(ran) << "with no items, the caller's work still runs";
  EXPECT_EQ(empty.Started(), 0u);
}

}  // namespace
}  // namespace quillmere
