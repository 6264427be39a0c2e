#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>
#include <utility>

namespace vexlin {

std::thread startSignalFreeThread(std::function<void()> body) {
    // A new thread inherits the mask of the thread that starts it: the signals are held back
    // here for the moment of the start, and the new thread never lets them through.
    // The faults a thread causes itself (a read of a mapped file cut short, say) stay
    // deliverable: they go to the thread that caused them, and a blocked one would end the
    // process without its handler.
    sigset_t all;
    sigfillset(&all);
    for (const int fault : {SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
        sigdelset(&all, fault);
    }
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

} // namespace vexlin
