// One lock for the models that several threads share (the Python face of the
// model): native walks read under it, changes from outside take it alone.
//
// Reads nest on a thread, and a thread that holds the write may read and
// write again. A thread that reads cannot begin a write: it would wait for
// itself, so begin_write() and try_begin_write() throw WriteWhileReading.
// A waiting write keeps new reads out, so a steady stream of walks cannot
// hold a change off for ever.
//
// No foreign code may run while the lock is held: code that would wait for
// another thread could close a cycle with a thread that waits for the lock.
// So work that would run such code under the lock (a log record, the release
// of a foreign object) is handed to after_release(), and a walk that must
// call out suspends its hold for the call (Suspension). A child process
// forked while other threads held the lock starts with it free.
#pragma once

#include <functional>
#include <stdexcept>

namespace tolvane::model {

class WriteWhileReading : public std::runtime_error {
 public:
  WriteWhileReading();
};

namespace model_lock {

// True when this thread holds a read or the write.
[[nodiscard]] bool held_by_this_thread() noexcept;

// false when another thread holds the write (or waits for it).
[[nodiscard]] bool try_begin_read() noexcept;
void begin_read() noexcept;
void end_read() noexcept;

// false when another thread reads or writes. Throws WriteWhileReading on a
// thread that reads, or whose read is suspended for a call out of its walk.
[[nodiscard]] bool try_begin_write();
void begin_write();
void end_write() noexcept;

// For a thread that will never come back (it waits for the process to
// end): whatever it holds or suspended is let go, and what it deferred is
// never run.
void abandon() noexcept;

// Keeps `action` until this thread holds the lock no more; run_deferred()
// runs it then. Without the lock held it runs at once.
void after_release(std::function<void()> action);
// Runs, in order, what this thread deferred; nothing when it holds the lock.
void run_deferred();
// True while run_deferred() runs an action on this thread.
[[nodiscard]] bool running_deferred() noexcept;

// What this thread holds, given up for a call out of a walk: the lock is
// free meanwhile (other threads may change the model), and this thread may
// read but not change a model until the hold is taken back.
class Suspension {
 public:
  Suspension() noexcept;  // gives up this thread's hold, if any
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;
  ~Suspension();

  [[nodiscard]] bool holds() const noexcept { return reads_ > 0 || writes_ > 0; }
  // Takes the hold back: try_resume() fails when another thread is in the
  // way; resume() waits for it.
  [[nodiscard]] bool try_resume() noexcept;
  void resume() noexcept;

 private:
  int reads_;
  int writes_;
  bool resumed_ = false;
};

}  // namespace model_lock
}  // namespace tolvane::model
