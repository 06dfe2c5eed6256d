#include "app/signalquitter.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

int SignalQuitter::m_aiSocketPair[2] = {-1, -1};

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
}

SignalQuitter::SignalQuitter(QObject *parent)
    : QObject(parent)
    , m_pNotifier(nullptr)
{
    // A signal handler may only do async-signal-safe work: it writes one
    // byte into a socket pair, and the event loop does the rest.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_aiSocketPair) != 0)
        return;
    m_pNotifier = new QSocketNotifier(m_aiSocketPair[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &SignalQuitter::slotSignalReceived);

    struct sigaction action = {};
    action.sa_handler = &SignalQuitter::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int iSignal : kSignals)
        ::sigaction(iSignal, &action, nullptr);
}

SignalQuitter::~SignalQuitter()
{
    for (const int iSignal : kSignals)
        ::signal(iSignal, SIG_DFL);
    if (m_aiSocketPair[0] >= 0) {
        delete m_pNotifier;
        ::close(m_aiSocketPair[0]);
        ::close(m_aiSocketPair[1]);
        m_aiSocketPair[0] = m_aiSocketPair[1] = -1;
    }
}

void SignalQuitter::handleSignal(int iSignal)
{
    const char cSignal = static_cast<char>(iSignal);
    [[maybe_unused]] const ssize_t n = ::write(m_aiSocketPair[0], &cSignal, 1);
}

void SignalQuitter::slotSignalReceived()
{
    char cSignal;
    [[maybe_unused]] const ssize_t n = ::read(m_aiSocketPair[1], &cSignal, 1);
    // exit(), not quit(): quit() asks the windows first, and a dialog that
    // hides to the tray would refuse.
    QCoreApplication::exit(0);
}
