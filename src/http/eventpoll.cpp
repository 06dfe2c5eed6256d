#include "http/eventpoll.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

EventPoll::EventPoll(QObject *parent)
    : QObject(parent)
    , m_iPoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_pNotifier(nullptr)
{
    if (m_iPoll < 0)
        qFatal("epoll_create1 failed: %s", strerror(errno));
    m_pNotifier = new QSocketNotifier(m_iPoll, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &EventPoll::dispatch);
}

EventPoll::~EventPoll()
{
    m_pNotifier->setEnabled(false);
    ::close(m_iPoll);
}

bool EventPoll::watch(int iDescriptor, std::uint32_t iEvents, const Handler &handler)
{
    epoll_event event{};
    event.events = iEvents;
    event.data.fd = iDescriptor;
    if (::epoll_ctl(m_iPoll, EPOLL_CTL_ADD, iDescriptor, &event) != 0)
        return false;
    m_handlers.insert(iDescriptor, handler);
    return true;
}

void EventPoll::change(int iDescriptor, std::uint32_t iEvents)
{
    epoll_event event{};
    event.events = iEvents;
    event.data.fd = iDescriptor;
    ::epoll_ctl(m_iPoll, EPOLL_CTL_MOD, iDescriptor, &event);
}

void EventPoll::forget(int iDescriptor)
{
    // Closing the descriptor, its only one, takes it out of the epoll set.
    m_handlers.remove(iDescriptor);
}

void EventPoll::dispatch()
{
    epoll_event events[MaxEventsPerTurn];
    int iReady;
    do {
        iReady = ::epoll_wait(m_iPoll, events, MaxEventsPerTurn, 0);
    } while (iReady < 0 && errno == EINTR);
    for (int i = 0; i < iReady; ++i) {
        // Looked up now: an earlier handler of this turn may have stopped
        // watching it. A copy, since the handler may forget itself.
        const auto it = m_handlers.constFind(events[i].data.fd);
        if (it == m_handlers.cend())
            continue;
        const Handler handler = it.value();
        handler(events[i].events);
    }
}
