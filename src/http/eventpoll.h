#ifndef EVENTPOLL_H
#define EVENTPOLL_H

#include <QHash>
#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;

// The connections' descriptors, watched by one epoll instance that the
// event loop watches in turn: a turn of the loop costs the same whether 2
// or 500 connections are open, where a notifier per descriptor would have
// every turn poll them all.
//
// Watching is level-triggered, as with QSocketNotifier: a descriptor is
// reported again for as long as it stays ready. A handler may stop
// watching any descriptor, its own included; a descriptor that is no
// longer watched gets no further report, even from the same turn.
class EventPoll : public QObject
{
    Q_OBJECT

public:
    // Receives the ready events (EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP, ...).
    using Handler = std::function<void(std::uint32_t iEvents)>;

    // Descriptors reported per turn of the event loop; more come next turn.
    static constexpr int MaxEventsPerTurn = 64;

    explicit EventPoll(QObject *parent = nullptr);
    ~EventPoll() override;

    // False when the kernel refused (the descriptor stays unwatched).
    bool watch(int iDescriptor, std::uint32_t iEvents, const Handler &handler);
    // Changes what is watched for; 0 leaves only errors and hang-ups.
    void change(int iDescriptor, std::uint32_t iEvents);
    // Right before the descriptor is closed, which ends the kernel's watch
    // (the connections never duplicate their descriptors).
    void forget(int iDescriptor);

private:
    void dispatch();

    int m_iPoll;
    QSocketNotifier *m_pNotifier;
    QHash<int, Handler> m_handlers;
};

#endif // EVENTPOLL_H
