#include "confined/processgroupguard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The service's end of the socket; -1 while no guard runs.
std::atomic<int> g_iSocket{-1};

// The most groups the guard keeps at once: far beyond the transcodes and
// their subtitle runs that ever run together.
constexpr int kMaxGroups = 1024;

// A message: a group that starts (positive) or ends (negative).
using Message = std::int32_t;

void send(Message message)
{
    const int iSocket = g_iSocket.load();
    if (iSocket < 0)
        return;
    // A guard that has gone (killed with the terminal's group) must not
    // take the service with it through SIGPIPE.
    while (::send(iSocket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The guard's whole life: nothing of Qt, and nothing shared with the
// service but the socket.
[[noreturn]] void guard(int iSocket)
{
    // A terminal's Ctrl-C reaches the service's group, not the guard: the
    // service ends its transcodes itself then, and the socket closes after.
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    // Every other descriptor of the service is closed: the guard must not
    // keep a listening socket, a log file or a pipe of the service open.
    struct rlimit limit{};
    const int iMax = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? int(std::min<rlim_t>(limit.rlim_cur, 65536))
        : 4096;
    for (int iFd = 0; iFd < iMax; ++iFd) {
        if (iFd != iSocket)
            ::close(iFd);
    }

    pid_t groups[kMaxGroups];
    int iCount = 0;
    for (;;) {
        Message message = 0;
        const ssize_t iRead = ::recv(iSocket, &message, sizeof message, 0);
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead != sizeof message)
            break; // the service has gone
        if (message > 0 && iCount < kMaxGroups) {
            groups[iCount++] = message;
        } else if (message < 0) {
            for (int i = 0; i < iCount; ++i) {
                if (groups[i] == -message) {
                    groups[i] = groups[--iCount];
                    break;
                }
            }
        }
    }
    for (int i = 0; i < iCount; ++i)
        ::kill(-groups[i], SIGKILL);
    ::_exit(0);
}

} // namespace

bool ProcessGroupGuard::start()
{
    if (g_iSocket.load() >= 0)
        return true;
    int sockets[2];
    // Datagrams keep each message whole; close-on-exec keeps the service's
    // end out of every program it starts, so that only the service holds it.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
        return false;
    const pid_t iGuard = ::fork();
    if (iGuard < 0) {
        ::close(sockets[0]);
        ::close(sockets[1]);
        return false;
    }
    if (iGuard == 0) {
        ::close(sockets[0]);
        guard(sockets[1]);
    }
    ::close(sockets[1]);
    g_iSocket = sockets[0];
    return true;
}

void ProcessGroupGuard::add(pid_t group)
{
    if (group > 0)
        send(Message(group));
}

void ProcessGroupGuard::remove(pid_t group)
{
    if (group > 0)
        send(-Message(group));
}
