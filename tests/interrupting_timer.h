// A timer that keeps interrupting the test's blocking system calls, to show
// that I/O loops go on after EINTR and after short transfers.
#pragma once

#include <sys/time.h>

#include <csignal>
#include <thread>
#include <utility>

namespace demo::testing {

// Raises SIGALRM every millisecond while it lives. The handler does nothing
// and is installed without SA_RESTART, so a blocking read or write that it
// interrupts fails with EINTR, or returns short when it has moved some bytes.
class InterruptingTimer {
 public:
  InterruptingTimer() {
    Interruptions() = 0;
    struct sigaction action{};
    action.sa_handler = [](int) { Interruptions() = Interruptions() + 1; };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &previous_);
    const itimerval everyMillisecond = {{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &everyMillisecond, nullptr);
  }
  InterruptingTimer(const InterruptingTimer&) = delete;
  InterruptingTimer& operator=(const InterruptingTimer&) = delete;
  ~InterruptingTimer() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous_, nullptr);
  }

  // Returns how many times the timer has gone off.
  [[nodiscard]] static int Count() { return Interruptions(); }

  // Starts a thread that the timer never interrupts, so that every
  // interruption lands on the thread under test.
  template <class Function>
  static std::thread Uninterrupted(Function&& function) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &alarm, &previous);
    std::thread thread(std::forward<Function>(function));  // inherits the mask
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  }

 private:
  static volatile std::sig_atomic_t& Interruptions() {
    static volatile std::sig_atomic_t count = 0;
    return count;
  }

  struct sigaction previous_{};
};

}  // namespace demo::testing
