#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Five steps of niceness: the interface thread's share of a processor both want is about
// three times a worker's, while a worker woken on an idle processor runs at once.
constexpr int kNiceSteps = 5;

}  // namespace

bool LowerThisThreadBelowInterface()
{
    // On Linux the niceness belongs to each thread: PRIO_PROCESS with the thread's own id
    // changes the calling thread alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return false;
    const int wanted = current + kNiceSteps > 19 ? 19 : current + kNiceSteps;
    return ::setpriority(PRIO_PROCESS, tid, wanted) == 0;
}
