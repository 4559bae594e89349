/*
 * Checks the model lock: nested holds per thread, actions put off until release, a hold suspended
 * for a while, and the state a forked child finds. The lock is shared by the whole process, so
 * each test gives back what it takes; a hold left behind would upset the tests after it. Deferred
 * actions are run by calling run_deferred after the hold has ended.
 */
#include "tolvane/model_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ml = tolvane::model::model_lock;
using tolvane::model::WriteWhileReading;

namespace {

// Holds belong to a thread, so the question has to be asked from another one. The try call answers
// at once instead of waiting for the caller's own hold.
bool another_thread_can_write() {
  return std::async(std::launch::async,
                    [] {
                      if (!ml::try_begin_write()) return false;
                      ml::end_write();
                      return true;
                    })
      .get();
}

}  // namespace

TEST(ModelLockDeferred, RunsAtOnceWithoutAHoldAndAfterTheOutermostEndWithOne) {
  std::vector<std::string> done;
  ml::after_release([&] { done.push_back("free"); });
  EXPECT_EQ(done, std::vector<std::string>{"free"});

  // Two nested holds: the first end_read leaves one in place, so the actions must wait for the
  // second.
  ml::begin_read();
  ml::begin_read();
  ml::after_release([&] { done.push_back("first"); });
  ml::after_release([&] { done.push_back("second"); });
  ml::end_read();
  ml::run_deferred();  // still held: nothing runs
  EXPECT_EQ(done.size(), 1u);
  ml::end_read();
  ml::run_deferred();
  EXPECT_EQ(done, (std::vector<std::string>{"free", "first", "second"}));
}

TEST(ModelLockDeferred, AnActionMayTakeTheLockAndDeferMore) {
  std::vector<int> done;
  ml::begin_write();
  ml::after_release([&] {
    ml::begin_read();
    // Deferred while the action itself holds the lock, so it runs after the action has ended its
    // hold, within the same run_deferred call: 1, then 2.
    ml::after_release([&] { done.push_back(2); });
    done.push_back(1);
    ml::end_read();
  });
  ml::end_write();
  ml::run_deferred();
  EXPECT_EQ(done, (std::vector<int>{1, 2}));
}

TEST(ModelLockSuspension, FreesTheLockForOthersAndKeepsThisThreadFromWriting) {
  ml::begin_read();
  ASSERT_FALSE(another_thread_can_write());
  {
    ml::Suspension suspension;
    EXPECT_TRUE(suspension.holds());
    EXPECT_FALSE(ml::held_by_this_thread());
    EXPECT_TRUE(another_thread_can_write());
    // The thread holds nothing now, but its suspended read hold is to come back, so writing is
    // refused here while other threads may write.
    EXPECT_THROW(ml::begin_write(), WriteWhileReading);
    EXPECT_TRUE(ml::try_begin_read());  // a nested analysis may read
    ml::end_read();
    EXPECT_TRUE(suspension.try_resume());
    EXPECT_TRUE(ml::held_by_this_thread());
  }
  // The hold taken back by try_resume outlasts the scope, so one end_read is still due.
  EXPECT_FALSE(another_thread_can_write());
  ml::end_read();
  EXPECT_TRUE(another_thread_can_write());
  EXPECT_TRUE(ml::try_begin_write());  // this thread may write again
  ml::end_write();
}

TEST(ModelLockSuspension, WithoutAHoldIsANoOp) {
  ml::Suspension suspension;
  EXPECT_FALSE(suspension.holds());
  EXPECT_TRUE(ml::try_begin_write());
  ml::end_write();
}

TEST(ModelLockFork, ChildStartsWithTheLockFree) {
  std::promise<void> holding;
  std::promise<void> release;
  std::thread holder([&] {
    ml::begin_write();
    holding.set_value();
    release.get_future().wait();
    ml::end_write();
  });
  holding.get_future().wait();
  // fork copies only the calling thread. The holder does not exist in the child and could not end
  // its hold there.
  const pid_t child = fork();
  if (child == 0) {
    const bool free = ml::try_begin_write();
    // _exit leaves without running the exit handlers and buffers copied from the parent.
    _exit(free ? 0 : 1);
  }
  // Released only after the fork, so the lock is surely held at the moment of copying.
  release.set_value();
  holder.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
