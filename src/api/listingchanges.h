#ifndef LISTINGCHANGES_H
#define LISTINGCHANGES_H

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

// Whether the movie listing has changed, for the requests held until it
// does: while any is held, the listing's tag is taken once every CheckMs,
// however many wait, and changed() is emitted when it differs from the
// last one taken. With nobody waiting nothing is looked at.
class ListingChanges : public QObject
{
    Q_OBJECT

public:
    static constexpr int CheckMs = 1000;

    // tagNow gives the listing's tag as it is now.
    explicit ListingChanges(std::function<QByteArray()> tagNow, QObject *parent = nullptr);

    // Counts pWaiter as waiting until it is destroyed; tag is the listing's
    // tag as the waiter knows it.
    void hold(QObject *pWaiter, const QByteArray &tag);

Q_SIGNALS:
    void changed();

private:
    void check();

    std::function<QByteArray()> m_tagNow;
    QByteArray m_lastTag;
    int m_iWaiting = 0;
    QTimer m_timer;
};

#endif // LISTINGCHANGES_H
