#include "api/listingchanges.h"

ListingChanges::ListingChanges(std::function<QByteArray()> tagNow, QObject *parent)
    : QObject(parent)
    , m_tagNow(std::move(tagNow))
{
    m_timer.setInterval(CheckMs);
    connect(&m_timer, &QTimer::timeout, this, &ListingChanges::check);
}

void ListingChanges::hold(QObject *pWaiter, const QByteArray &tag)
{
    // The first waiter's tag is the one the next look compares with; a
    // later one's is newer or the same, as it was answered from a listing
    // taken since.
    if (m_iWaiting == 0)
        m_lastTag = tag;
    ++m_iWaiting;
    connect(pWaiter, &QObject::destroyed, this, [this] {
        if (--m_iWaiting == 0)
            m_timer.stop();
    });
    if (!m_timer.isActive())
        m_timer.start();
}

void ListingChanges::poke()
{
    if (m_iWaiting == 0 || m_bPoked)
        return;
    m_bPoked = true;
    // A little later: a deleted movie's folder goes once its processes have.
    QTimer::singleShot(PokeDelayMs, this, &ListingChanges::check);
}

void ListingChanges::check()
{
    m_bPoked = false;
    if (m_iWaiting == 0)
        return;
    m_timer.setInterval(!m_isBusy || m_isBusy() ? CheckMs : IdleCheckMs);
    const QByteArray tag = m_tagNow();
    if (tag == m_lastTag)
        return;
    m_lastTag = tag;
    emit changed();
}
