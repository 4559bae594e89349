#include "tolvane/native_work.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace tolvane::native_work {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool exiting = false;
  std::thread::id exiting_thread;
};

thread_local int depth = 0;  // this thread's nested native work

// Never destroyed: threads may still wait on it while the process ends.
alignas(State) unsigned char storage[sizeof(State)];

// The forking thread is the only one in the child; whatever the other
// threads held or counted is gone with them.
void reset_in_child() {
  State* state = std::launder(reinterpret_cast<State*>(storage));
  const int own = depth > 0 ? 1 : 0;
  new (storage) State();
  state->running = own;
}

State& state() {
  static State* made = [] {
    State* fresh = new (storage) State();
    pthread_atfork(nullptr, nullptr, reset_in_child);
    return fresh;
  }();
  return *made;
}

// The thread that ends the process goes on: it may still parse in an exit
// handler of its own.
void stop_if_exiting(State& s, std::unique_lock<std::mutex>& lock) {
  if (!s.exiting || std::this_thread::get_id() == s.exiting_thread) return;
  lock.unlock();
  wait_for_exit();
}

void count_in() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  stop_if_exiting(s, lock);
  ++s.running;
}

void count_out() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  --s.running;
  s.idle.notify_all();
  stop_if_exiting(s, lock);
}

}  // namespace

void begin() {
  if (depth++ == 0) count_in();
}

void end() {
  if (--depth == 0) count_out();
}

bool counted_here() noexcept { return depth > 0; }

void wait_until_idle() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.exiting = true;
  s.exiting_thread = std::this_thread::get_id();
  s.idle.wait(lock, [&s] { return s.running == (depth > 0 ? 1 : 0); });
}

Outside::Outside() : saved_depth_(depth) {
  if (saved_depth_ == 0) return;
  depth = 0;  // the code run meanwhile may count native work of its own
  count_out();
}

Outside::~Outside() {
  if (saved_depth_ == 0) return;
  count_in();
  depth = saved_depth_;
}

void stop_here() noexcept {
  if (depth > 0) {
    depth = 0;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    --s.running;
    s.idle.notify_all();
  }
  wait_for_exit();
}

void wait_for_exit() noexcept {
  for (;;) pause();
}

}  // namespace tolvane::native_work
