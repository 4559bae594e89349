// Native work that runs without the host's interpreter lock, counted so that
// the process can end safely. A thread may still be parsing when another one
// ends the process, and exit() then destroys the core's statics (compiled
// patterns, tables) under it. So the exiting thread marks the exit and waits
// until no other thread runs native work, and from then on a thread that
// would start or end native work waits for the process to end instead.
//
// A thread of native work that waits for the outside world (a file read) or
// calls back into the host (a log handler, an overriding method) counts as
// idle meanwhile (Outside): that code may wait for a thread that waits for
// the exit, and the exit must not wait for it.
//
// A child process forked while other threads ran native work starts with
// none counted.
#pragma once

namespace tolvane::native_work {

void begin();
void end();

// The calling thread ends the process: it waits until no other thread runs
// native work; it may still run native work itself (an exit handler).
void wait_until_idle();

// True when this thread runs counted native work (and is not Outside).
[[nodiscard]] bool counted_here() noexcept;

// Counts as idle for its lifetime when this thread runs native work.
class Outside {
 public:
  Outside();
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;
  ~Outside();

 private:
  int saved_depth_;
};

// Waits for the process to end, for ever.
[[noreturn]] void wait_for_exit() noexcept;

// As wait_for_exit(), counting this thread's native work as ended first, so
// that the exit does not wait for a thread that will never come back.
[[noreturn]] void stop_here() noexcept;

}  // namespace tolvane::native_work
