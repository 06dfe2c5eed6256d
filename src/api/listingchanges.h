#ifndef LISTINGCHANGES_H
#define LISTINGCHANGES_H

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

// Whether the movie listing has changed, for the requests held until it
// does: while any is held, the listing's tag is taken once every CheckMs
// while something is being made (its progress shows), else every
// IdleCheckMs, however many wait, and at once when poked (a movie created,
// queued, started, ended or deleted); changed() is emitted when it differs
// from the last one taken. With nobody waiting nothing is looked at.
class ListingChanges : public QObject
{
    Q_OBJECT

public:
    static constexpr int CheckMs = 1000;
    static constexpr int IdleCheckMs = 5000;
    static constexpr int PokeDelayMs = 200;

    // tagNow gives the listing's tag as it is now.
    explicit ListingChanges(std::function<QByteArray()> tagNow, QObject *parent = nullptr);

    // Whether something is being made now; without it, always.
    void setBusy(std::function<bool()> isBusy) { m_isBusy = std::move(isBusy); }
    // Something changed: looked at from the event loop, once however many
    // pokes come first.
    void poke();

    // Counts pWaiter as waiting until it is destroyed; tag is the listing's
    // tag as the waiter knows it.
    void hold(QObject *pWaiter, const QByteArray &tag);

Q_SIGNALS:
    void changed();

private:
    void check();

    std::function<QByteArray()> m_tagNow;
    std::function<bool()> m_isBusy;
    bool m_bPoked = false;
    QByteArray m_lastTag;
    int m_iWaiting = 0;
    QTimer m_timer;
};

#endif // LISTINGCHANGES_H
