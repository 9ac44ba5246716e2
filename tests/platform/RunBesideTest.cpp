// Work run beside the event loop: off the calling thread, with the caller's events still taken
// meanwhile, its exception handed back, and never left running when the call returns.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "Application.h"
#include "RunBeside.h"
#include "WaitUntil.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// The work waits for an event that only the calling thread's loop can deliver: it ends only
// when the caller keeps taking events while it runs.
TEST(RunBesideTest, RunsOffTheCallingThreadWhileTheCallerTakesEvents) {
  QThread* const caller = QThread::currentThread();
  std::atomic<bool> eventTaken = false;
  QTimer::singleShot(0, [&] { eventTaken = true; });
  QThread* workThread = nullptr;
  bool sawEvent = false;
  RunBeside([&] {
    workThread = QThread::currentThread();
    sawEvent = test::WaitUntil([&] { return eventTaken.load(); }, 10s);
  });
  EXPECT_NE(workThread, caller);
  EXPECT_TRUE(sawEvent) << "the calling thread took no events while the work ran";
}

// Whatever way the work ends, the owner knows it has ended; the work's exception leaves the call.
TEST(RunBesideTest, OwnerSeesTheWorkUnderWayAndItsFailure) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "work that throws" : "work that ends");
    BesideWork beside;
    std::atomic<bool> runningSeen = false;
    // Read on the owner's thread, as its handlers read it.
    QTimer::singleShot(0, [&] { runningSeen = beside.Running(); });
    auto run = [&] {
      beside.Run([&] {
        test::WaitUntil([&] { return runningSeen.load(); }, 10s);
        if (fails) throw std::runtime_error("the disk went away");
      });
    };
    if (fails) {
      try {
        run();
        ADD_FAILURE() << "the work's exception did not leave the call";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the disk went away");
      }
    } else {
      EXPECT_NO_THROW(run());
    }
    EXPECT_TRUE(runningSeen) << "the owner's handlers did not see the work under way";
    EXPECT_FALSE(beside.Running());
  }
}

// A terminate request ends the loop while the work runs: the call still returns only once the
// work has ended, as the work uses what the caller gave it.
TEST(RunBesideTest, TerminateDoesNotLeaveTheWorkRunning) {
  std::atomic<bool> terminated = false;
  QTimer::singleShot(0, [&] {
    TApplication::Instance().Terminate();
    terminated = true;
  });
  std::atomic<bool> ended = false;
  RunBeside([&] {
    test::WaitUntil([&] { return terminated.load(); }, 10s);
    // Long enough for the loop to take up the request and quit before the work ends.
    std::this_thread::sleep_for(200ms);
    ended = true;
  });
  EXPECT_TRUE(ended);
}

// A question inside a command shows the normal cursor over the busy one, and each guard gives
// back the cursor it found.
TEST(RunBesideTest, CursorGuardsNest) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    WaitCursor wait;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      NormalCursor question;
      EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace quillmere
