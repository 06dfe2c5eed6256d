#include "confined/landlockruleset.h"

#include "core/logger.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Debian 12's kernel headers know Landlock up to ABI 2. The later rights
// are fixed by the kernel's ABI and defined here where the headers lack them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14) // ABI 3
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15) // ABI 5
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0) // ABI 4
#endif
#ifndef LANDLOCK_ACCESS_NET_CONNECT_TCP
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1) // ABI 4
#endif

namespace {

// The ruleset attribute as ABI 4 lays it out. Older kernels take only its
// first member and refuse the longer form, so the size passed follows the ABI.
struct RulesetAttr
{
    __u64 handled_access_fs;
    __u64 handled_access_net;
};

constexpr int kNetworkAbi = 4;

// Every right that creates, changes, moves or removes something, as ABI 1
// knows them; reading and executing stay unhandled, so allowed everywhere.
constexpr __u64 kWriteAccessAbi1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
    | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR
    | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
    | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// The rights a rule for a single file (not a folder) may grant.
constexpr __u64 kFileAccess = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE
    | LANDLOCK_ACCESS_FS_IOCTL_DEV;

constexpr __u64 kNetworkAccess = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;

__u64 handledWriteAccess(int iAbi)
{
    __u64 iAccess = kWriteAccessAbi1;
    if (iAbi >= 2)
        iAccess |= LANDLOCK_ACCESS_FS_REFER;
    if (iAbi >= 3)
        iAccess |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (iAbi >= 5)
        iAccess |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return iAccess;
}

int kernelAbi()
{
    // Fails with ENOSYS (not built in) or EOPNOTSUPP (disabled at boot).
    const long iAbi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return iAbi > 0 ? static_cast<int>(iAbi) : 0;
}

// Set once the missing Landlock has been logged; never reset.
std::atomic<bool> g_bUnavailableReported{false};

QString systemError(const QString &sWhat)
{
    return QStringLiteral("%1: %2").arg(sWhat, qt_error_string(errno));
}

} // namespace

LandlockRuleset::LandlockRuleset(const QStringList &writable, int iAbi)
    : m_state(State::Unavailable)
    , m_iFd(-1)
{
    if (iAbi < 0)
        iAbi = abiVersion();
    if (iAbi == 0) {
        if (!g_bUnavailableReported.exchange(true))
            Logger::info(QStringLiteral("ENCODER Landlock is not available: transcodes run unconfined"));
        return;
    }

    RulesetAttr attr{};
    attr.handled_access_fs = handledWriteAccess(iAbi);
    attr.handled_access_net = iAbi >= kNetworkAbi ? kNetworkAccess : 0;
    const size_t iSize = iAbi >= kNetworkAbi ? sizeof(attr) : offsetof(RulesetAttr, handled_access_net);
    m_iFd = static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attr, iSize, 0U));
    m_state = State::Failed;
    if (m_iFd < 0) {
        m_sError = systemError(QStringLiteral("cannot create a Landlock ruleset"));
        return;
    }
    for (const QString &sPath : writable) {
        if (!addPath(sPath, attr.handled_access_fs, attr.handled_access_fs & kFileAccess))
            return;
    }
    m_state = State::Ready;
}

LandlockRuleset::~LandlockRuleset()
{
    if (m_iFd >= 0)
        ::close(m_iFd);
}

bool LandlockRuleset::addPath(const QString &sPath, quint64 iDirectoryAccess, quint64 iFileAccess)
{
    const int iPathFd = ::open(QFile::encodeName(sPath).constData(), O_PATH | O_CLOEXEC);
    struct stat info;
    if (iPathFd < 0 || ::fstat(iPathFd, &info) != 0) {
        m_sError = systemError(QStringLiteral("cannot open %1").arg(sPath));
        if (iPathFd >= 0)
            ::close(iPathFd);
        return false;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = S_ISDIR(info.st_mode) ? iDirectoryAccess : iFileAccess;
    rule.parent_fd = iPathFd;
    const bool bAdded = ::syscall(__NR_landlock_add_rule, m_iFd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) == 0;
    if (!bAdded)
        m_sError = systemError(QStringLiteral("cannot allow writes to %1").arg(sPath));
    ::close(iPathFd);
    return bAdded;
}

bool LandlockRuleset::restrictSelf(int iFd)
{
    // Landlock requires either no new privileges or CAP_SYS_ADMIN; setting
    // it also keeps set-user-ID programs from lifting the restriction.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(__NR_landlock_restrict_self, iFd, 0U) == 0;
}

int LandlockRuleset::abiVersion()
{
    static const int iKernelAbi = kernelAbi();
    return iKernelAbi;
}
