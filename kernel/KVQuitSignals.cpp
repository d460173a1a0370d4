/*
 * Turns the first SIGINT or SIGTERM into a request to quit and ends the process on a second signal
 * or when a grace period runs out. OnQuitSignal records the first signal's number, sets the flag
 * that QuitSignalled reads, interrupts scripts and posts a semaphore. A detached watch thread,
 * made once by InstallQuitSignalHandlers, waits on that semaphore and then on the deadline.
 * Posting a semaphore is how the handler wakes the thread, because a handler may only make
 * async-signal-safe calls.
 */
#include "KVQuitSignals.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include "../KVLua/KVLua.h"

namespace kvl {
namespace {

std::atomic<bool> g_quitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");
std::atomic<int> g_firstQuitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::atomic<bool> g_watchReady{false};
sem_t g_quitWatch;

constexpr char kSecondSignalNote[] = "Second quit signal: ending at once\n";
constexpr char kGraceOverNote[] = "The game did not end within 5 seconds of the quit signal: ending at once\n";
static_assert(kQuitGraceSeconds == 5, "the note names the grace");

// Ends the process as the signal's default would, without the shutdown;
// only calls that are safe in a signal handler.
[[noreturn]] void EndAtOnce(int signal, const char* note, size_t length) {
    const ssize_t written = write(STDERR_FILENO, note, length);
    (void)written;
    // The default action must be restored before the raise, or the raise would run OnQuitSignal
    // again instead of ending the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Inside the handler the signal being handled is blocked, so it is unblocked here to let the
    // raise take effect at once.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // This is reached only if the raise returned; it gives the shell's status for death by signal,
    // for example 128 + 15 = 143 for SIGTERM.
    _exit(128 + signal);
}

extern "C" void OnQuitSignal(int signal) {
    int first = 0;
    // The exchange succeeds only while the value is 0. If it fails, `first` holds the earlier
    // signal, so this is a second signal.
    if (!g_firstQuitSignal.compare_exchange_strong(first, signal))
        EndAtOnce(signal, kSecondSignalNote, sizeof kSecondSignalNote - 1);
    g_quitSignalled.store(true, std::memory_order_relaxed);
    KVLua::InterruptScripts();
    // The flag stays false until sem_init succeeded and the thread exists, so the handler never
    // posts to an uninitialised semaphore.
    if (g_watchReady.load()) sem_post(&g_quitWatch);
}

void WatchQuit() {
    // The quit signals go to the threads that run the game.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A wait that fails, such as one cut short by EINTR, is retried until a post really arrives.
    while (sem_wait(&g_quitWatch) != 0) {
    }
    timespec deadline{};
    // sem_timedwait measures its absolute deadline against CLOCK_REALTIME.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kQuitGraceSeconds;
    // Woken early only by an interruption: the deadline stands.
    while (sem_timedwait(&g_quitWatch, &deadline) == 0 || errno == EINTR) {
    }
    EndAtOnce(g_firstQuitSignal.load(), kGraceOverNote, sizeof kGraceOverNote - 1);
}

} // namespace

void InstallQuitSignalHandlers() {
    static std::once_flag watchMade;
    std::call_once(watchMade, [] {
        // If sem_init fails there is no watch thread, and only a second signal can end a hanging
        // quit.
        if (sem_init(&g_quitWatch, 0, 0) != 0) return;
        std::thread(WatchQuit).detach();
        g_watchReady.store(true);
    });
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void IgnoreWriteFailureSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool QuitSignalled() { return g_quitSignalled.load(std::memory_order_relaxed); }

} // namespace kvl
