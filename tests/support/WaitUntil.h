// Polling for test programs without an event loop; where Qt runs, QTest::qWaitFor does this.
#pragma once

#include <chrono>
#include <thread>

namespace quillmere::test {

// Checks `done` every millisecond until it holds or `limit` passes; gives `done`.
template <class Condition>
bool WaitUntil(Condition&& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

}  // namespace quillmere::test
