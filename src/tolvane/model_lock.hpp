// One lock for the models that several threads share (the Python face of the
// model): native walks read under it, changes from outside take it alone.
//
// Reads nest on a thread, and a thread that holds the write may read and
// write again. A thread that reads cannot begin a write: it would wait for
// itself, so begin_write() and try_begin_write() throw WriteWhileReading.
// A waiting write keeps new reads out, so a steady stream of walks cannot
// hold a change off for ever.
#pragma once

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

// false when another thread reads or writes.
[[nodiscard]] bool try_begin_write();
void begin_write();
void end_write() noexcept;

}  // namespace model_lock
}  // namespace tolvane::model
