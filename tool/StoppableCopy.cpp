#include "StoppableCopy.h"

#include <unistd.h>

#include <cstdio>

namespace quillmere {

namespace {

std::atomic<bool> gStopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void AskToStop(int) {
  gStopAsked.store(true);
}

void Write(const std::string& text) {
  if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
    // Progress that cannot be shown changes nothing.
  }
}

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (size >= 1024 && unit + 1 < std::size(units)) {
    size /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, size < 10 ? "%.1f %s" : "%.0f %s", size, units[unit]);
  return text;
}

StoppableCopy::StoppableCopy(std::string doing)
    : doing_(std::move(doing)), drawing_(::isatty(STDERR_FILENO) == 1) {
  gStopAsked.store(false);
  struct sigaction stop {};
  stop.sa_handler = AskToStop;
  stop.sa_flags = SA_RESETHAND;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGINT, &stop, &beforeInterrupt_);
  ::sigaction(SIGTERM, &stop, &beforeTerminate_);
  ::sigaction(SIGHUP, &stop, &beforeHangUp_);
}

StoppableCopy::~StoppableCopy() {
  End();
}

CopyProgress StoppableCopy::Progress() {
  if (!drawing_) return {};
  return [this](std::uint64_t done, std::uint64_t total) {
    if (total == 0 || ended_) return;
    const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
    if (lastShown_.exchange(percent) == percent) return;
    drawn_.store(true);
    Write("\r" + doing_ + ": " + std::to_string(percent) + "% (" + SizeText(done) + " of " +
          SizeText(total) + ")\x1b[K");
  };
}

const std::atomic<bool>* StoppableCopy::StopFlag() const {
  return &gStopAsked;
}

bool StoppableCopy::Stopped() const {
  return gStopAsked.load();
}

void StoppableCopy::End() {
  if (ended_) return;
  ended_ = true;
  if (drawn_) Write("\n");
  ::sigaction(SIGINT, &beforeInterrupt_, nullptr);
  ::sigaction(SIGTERM, &beforeTerminate_, nullptr);
  ::sigaction(SIGHUP, &beforeHangUp_, nullptr);
}

}  // namespace quillmere
