// A few threads that take turns at the items of one piece of work at a time, kept between pieces
// so that each does not pay for starting them. Never more threads than the processors.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere {

class WorkerPool {
 public:
  // At most `most` threads in all, the caller's own included, and never more than the
  // processors (at least one: the caller).
  explicit WorkerPool(std::size_t most = static_cast<std::size_t>(-1));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls work(i) once for each i below count, the caller taking part; returns when every
  // call has returned. Threads are started as the first piece with more than one item needs
  // them; when none can be started, the caller does all.
  void ForEach(std::size_t count, const std::function<void(std::size_t)>& work);

  // The threads started so far, the caller's not counted.
  std::size_t Started() const { return threads_.size(); }

 private:
  void Serve();
  // Takes items of the current piece until none is left.
  void TakeItems(std::unique_lock<std::mutex>& lock);

  std::size_t most_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;        // calls running
  std::size_t generation_ = 0;  // counts pieces, so that a thread joins each one once
  bool closing_ = false;
};

}  // namespace quillmere
