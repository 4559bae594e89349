#include "tolvane/model_lock.hpp"

#include <pthread.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace tolvane::model {

WriteWhileReading::WriteWhileReading()
    : std::runtime_error("the model cannot be changed while an analysis on this thread reads it") {}

namespace model_lock {
namespace {

// glibc's rwlock lets new readers in while a writer waits unless asked to
// prefer writers; the non-recursive kind is that (reads nest through the
// per-thread counts below, never through the lock).
void init_lock(pthread_rwlock_t& lock) {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  if (pthread_rwlock_init(&lock, &attr) != 0) std::abort();
  pthread_rwlockattr_destroy(&attr);
}

struct Holding {
  int reads = 0;
  int writes = 0;
  int suspended = 0;  // holds given up for calls out of a walk
  int running_deferred = 0;
  std::vector<std::function<void()>> deferred;
};
thread_local Holding holding;

pthread_rwlock_t the_lock;

void take_as_held() {
  const int failed = holding.writes > 0 ? pthread_rwlock_wrlock(&the_lock) : pthread_rwlock_rdlock(&the_lock);
  if (failed != 0) std::abort();
}

// The forking thread is the only one in the child: the lock is free there
// but for what that thread holds itself.
void reset_in_child() {
  init_lock(the_lock);
  if (holding.reads > 0 || holding.writes > 0) take_as_held();
}

pthread_rwlock_t& shared_lock() {
  static const bool made = [] {
    init_lock(the_lock);
    pthread_atfork(nullptr, nullptr, reset_in_child);
    return true;
  }();
  (void)made;
  return the_lock;
}

// A nested read or write needs no lock: this thread holds it already.
bool nested_read() noexcept {
  if (holding.reads == 0 && holding.writes == 0) return false;
  ++holding.reads;
  return true;
}

bool nested_write() {
  if (holding.writes > 0) {
    ++holding.writes;
    return true;
  }
  if (holding.reads > 0 || holding.suspended > 0) throw WriteWhileReading();
  return false;
}

void unlock_if_free() noexcept {
  if (holding.reads == 0 && holding.writes == 0) pthread_rwlock_unlock(&shared_lock());
}

}  // namespace

bool held_by_this_thread() noexcept { return holding.reads > 0 || holding.writes > 0; }

bool try_begin_read() noexcept {
  if (nested_read()) return true;
  if (pthread_rwlock_tryrdlock(&shared_lock()) != 0) return false;
  holding.reads = 1;
  return true;
}

void begin_read() noexcept {
  if (nested_read()) return;
  if (pthread_rwlock_rdlock(&shared_lock()) != 0) std::abort();
  holding.reads = 1;
}

void end_read() noexcept {
  --holding.reads;
  unlock_if_free();
}

bool try_begin_write() {
  if (nested_write()) return true;
  if (pthread_rwlock_trywrlock(&shared_lock()) != 0) return false;
  holding.writes = 1;
  return true;
}

void begin_write() {
  if (nested_write()) return;
  if (pthread_rwlock_wrlock(&shared_lock()) != 0) std::abort();
  holding.writes = 1;
}

void end_write() noexcept {
  --holding.writes;
  unlock_if_free();
}

void abandon() noexcept {
  const bool held = held_by_this_thread();
  holding.reads = 0;
  holding.writes = 0;
  holding.suspended = 0;
  // What was deferred stays, never run: it may need the host.
  if (held) pthread_rwlock_unlock(&shared_lock());
}

void after_release(std::function<void()> action) {
  if (!held_by_this_thread()) {
    action();
    return;
  }
  holding.deferred.push_back(std::move(action));
}

void run_deferred() {
  struct Running {
    int& depth;
    explicit Running(int& d) : depth(++d) {}
    ~Running() { --depth; }
  } running(holding.running_deferred);
  // An action may defer more (it may take the lock itself): run in rounds.
  while (!held_by_this_thread() && !holding.deferred.empty()) {
    std::vector<std::function<void()>> due = std::move(holding.deferred);
    holding.deferred.clear();
    for (auto& action : due) action();
  }
}

bool running_deferred() noexcept { return holding.running_deferred > 0; }

Suspension::Suspension() noexcept : reads_(holding.reads), writes_(holding.writes) {
  if (!holds()) return;
  holding.reads = 0;
  holding.writes = 0;
  ++holding.suspended;
  pthread_rwlock_unlock(&shared_lock());
}

Suspension::~Suspension() {
  if (holds() && !resumed_) resume();
}

bool Suspension::try_resume() noexcept {
  if (!holds() || resumed_) return true;
  const int failed = writes_ > 0 ? pthread_rwlock_trywrlock(&shared_lock()) : pthread_rwlock_tryrdlock(&shared_lock());
  if (failed != 0) return false;
  resumed_ = true;
  holding.reads = reads_;
  holding.writes = writes_;
  --holding.suspended;
  return true;
}

void Suspension::resume() noexcept {
  if (!holds() || resumed_) return;
  const int failed = writes_ > 0 ? pthread_rwlock_wrlock(&shared_lock()) : pthread_rwlock_rdlock(&shared_lock());
  if (failed != 0) std::abort();
  resumed_ = true;
  holding.reads = reads_;
  holding.writes = writes_;
  --holding.suspended;
}

}  // namespace model_lock
}  // namespace tolvane::model
