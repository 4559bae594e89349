#include "tolvane/model_lock.hpp"

#include <pthread.h>

#include <cstdlib>

namespace tolvane::model {

WriteWhileReading::WriteWhileReading()
    : std::runtime_error("the model cannot be changed while an analysis on this thread reads it") {}

namespace model_lock {
namespace {

// glibc's rwlock lets new readers in while a writer waits unless asked to
// prefer writers; the non-recursive kind is that (reads nest through the
// per-thread counts below, never through the lock).
pthread_rwlock_t& shared_lock() {
  static pthread_rwlock_t lock = [] {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_t made;
    if (pthread_rwlock_init(&made, &attr) != 0) std::abort();
    pthread_rwlockattr_destroy(&attr);
    return made;
  }();
  return lock;
}

struct Holding {
  int reads = 0;
  int writes = 0;
};
thread_local Holding holding;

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
  if (holding.reads > 0) throw WriteWhileReading();
  return false;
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
  if (--holding.reads == 0 && holding.writes == 0) pthread_rwlock_unlock(&shared_lock());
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
  if (--holding.writes == 0 && holding.reads == 0) pthread_rwlock_unlock(&shared_lock());
}

}  // namespace model_lock
}  // namespace tolvane::model
