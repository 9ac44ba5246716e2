#include "WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace quillmere {

WorkerPool::WorkerPool(std::size_t most)
    : most_(std::max<std::size_t>(
          1, std::min<std::size_t>(most, std::max(1u, std::thread::hardware_concurrency())))) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  const std::size_t wanted = std::min(most_, count) - 1;
  try {
    while (threads_.size() < wanted) threads_.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and the caller do the rest.
  }
  std::unique_lock<std::mutex> lock(mutex_);
  work_ = &work;
  count_ = count;
  next_ = 0;
  ++generation_;
  lock.unlock();
  if (count > 1) wake_.notify_all();
  lock.lock();
  TakeItems(lock);
  finished_.wait(lock, [this] { return busy_ == 0; });
  work_ = nullptr;
}

void WorkerPool::TakeItems(std::unique_lock<std::mutex>& lock) {
  while (work_ != nullptr && next_ < count_) {
    const std::size_t item = next_++;
    ++busy_;
    const std::function<void(std::size_t)>& work = *work_;
    lock.unlock();
    work(item);
    lock.lock();
    if (--busy_ == 0 && next_ >= count_) finished_.notify_all();
  }
}

void WorkerPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t seen = generation_;
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || generation_ != seen; });
    if (closing_) return;
    seen = generation_;
    TakeItems(lock);
  }
}

}  // namespace quillmere
