#include "RunBeside.h"

#include <QCursor>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace quillmere {

void RunBeside(const std::function<void()>& work) {
  std::exception_ptr failure;
  QFutureWatcher<void> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(QtConcurrent::run([&work, &failure] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  if (!watcher.isFinished()) loop.exec();
  // A terminate request ends the loop early: the work still ends before anything goes on.
  watcher.waitForFinished();
  if (failure) std::rethrow_exception(failure);
}

void BesideWork::Run(const std::function<void()>& work) {
  ++running_;
  struct Leave {
    int& running;
    ~Leave() { --running; }
  } leave{running_};
  RunBeside(work);
}

WaitCursor::WaitCursor() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
  QGuiApplication::restoreOverrideCursor();
}

NormalCursor::NormalCursor() {
  QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}
NormalCursor::~NormalCursor() {
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace quillmere
