#ifndef HTTPCONNECTION_H
#define HTTPCONNECTION_H

#include "http/httpsettings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class HttpAnswer;
class HttpRequest;
class EventPoll;
class QFile;

// One accepted connection, from its descriptor to its close. It reads one
// request, asks the server for the answer, writes it and ends. Endpoints
// never see it.
//
// Reading: the request line, then its head and a Content-Length body
// (RequestHead). Nothing after that is ever read as another request. A GET
// line that arrives alone, with no byte after it, is answered at once, as
// phones send it. Another method than GET gets no answer, unless its
// target is the JSON API's (read whole, whatever the method). A line longer
// than RequestLine::MaxBytes gets the 404 page; a bad head gets 400, 411,
// 413 or 431.
//
// Writing: the head and body, or the head and then a file, which the kernel
// hands from the file to the connection (sendfile) whenever it has room, so
// that a slow client holds no more than the kernel's buffers and never
// blocks the event loop; a file that the kernel cannot send is copied in
// chunks. Exactly the announced length is sent; a file that shrinks ends
// the answer early. A client that takes no byte for the stall timeout is
// dropped. Whatever the client sends meanwhile is read and dropped.
//
// Ending: after the answer only the sending side is shut, and the client's
// further input is read and dropped: closing with unread input would make
// the kernel reset the connection and throw away the answer still on its
// way. The close waits until the kernel has delivered the whole answer
// (a client that takes none of it for the stall timeout is dropped), and
// then until the client closes, for at most the linger time and
// MaxLingerBytes more. A dropped client (idle, stalled, or closed to make
// room) is reset instead (SO_LINGER 0), so that the kernel frees what it
// still holds for it at once.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    enum class State {
        // Reading its request.
        Reading,
        // Waiting for a pending answer.
        Waiting,
        // Writing its answer.
        Sending,
        // The answer is written; waiting for it to be delivered and for the
        // client's close.
        Lingering,
        Closed,
    };

    using Dispatch = std::function<HttpAnswer(const HttpRequest &)>;

    // Bytes read from the client per report that it sent some.
    static constexpr qint64 ReadChunkBytes = 16 * 1024;
    // Copying a file: the size of each chunk read from it.
    static constexpr qint64 ChunkBytes = 64 * 1024;
    // The most the kernel is asked to send per report that the connection
    // has room, so that one fast client does not hold up the others.
    static constexpr qint64 MaxBytesPerWakeup = 2 * 1024 * 1024;
    static constexpr qint64 MaxLingerBytes = 256 * 1024;
    // How often the kernel is asked whether it has delivered the answer.
    static constexpr int DeliveryCheckMs = 50;

    // Takes over the connected, non-blocking descriptor, which the poll
    // watches while the connection lives.
    HttpConnection(int iDescriptor, const QHostAddress &peer, const HttpSettings &settings, Dispatch dispatch,
                   EventPoll *pPoll, QObject *parent = nullptr);
    ~HttpConnection() override;

    State state() const { return m_state; }
    const QHostAddress &peer() const { return m_peer; }
    // Since the connection was accepted, and since its last byte came while
    // it was reading its request.
    // Both on the settings' clock.
    qint64 age() const { return now() - m_iAcceptedAt; }
    qint64 idleTime() const { return now() - m_iByteAt; }

    // The bytes of the answer that the connection holds in memory: what the
    // kernel did not take yet of a head, a body or a copied chunk.
    qint64 bufferedBytes() const { return m_output.size() - m_iOutputSent; }

    // Starts reading.
    void start();
    // Ends the connection at once with a reset.
    void drop();

Q_SIGNALS:
    // The descriptor is closed; the connection deletes itself later.
    void closed(HttpConnection *pConnection);

private:
    void ready(std::uint32_t iEvents);
    void readable();
    void watch(std::uint32_t iEvents);
    void readRequest();
    void takeRequest(qint64 iLineBytes);
    void deliver(const HttpAnswer &answer);
    void waitFor(const HttpAnswer &answer);
    void flush();
    bool sendBuffer();
    bool sendFile();
    bool copyFile();
    void finishFile(qint64 iCount);
    void linger();
    void checkDelivered();
    void drain();
    void progress();
    void stallCheck();
    void waitForRoom();
    void close();
    QString peerText() const;
    qint64 now() const { return m_settings.pClock->monotonicMSecs(); }
    // Starts the timer for a check of the stall timeout, iRemainingMs from
    // now on the clock (at the latest after the settings' check interval).
    void startStallCheck(qint64 iRemainingMs);

    int m_iDescriptor;
    QHostAddress m_peer;
    const HttpSettings m_settings;
    Dispatch m_dispatch;
    State m_state = State::Reading;

    EventPoll *m_pPoll;
    // What the poll watches the descriptor for.
    std::uint32_t m_iWatched = 0;
    // When the connection was accepted, and when its last byte came while it
    // was reading its request (the clock's milliseconds).
    qint64 m_iAcceptedAt = 0;
    qint64 m_iByteAt = 0;

    // Reading: bytes not yet taken; how far the end of the head was looked
    // for in vain.
    QByteArray m_input;
    qsizetype m_iHeadSearched = 0;

    // Sending: what is left of the head and body, and of the file.
    QByteArray m_output;
    qsizetype m_iOutputSent = 0;
    std::shared_ptr<QFile> m_pFile;
    QString m_sFileLabel;
    // Where the answer's part of the file starts, and how much of it is sent.
    qint64 m_iFileOffset = 0;
    qint64 m_iFileSent = 0;
    qint64 m_iFileRemaining = 0;
    bool m_bCopying = false;
    // A HEAD request: the answer's head goes out, and nothing after it.
    bool m_bHeadOnly = false;

    // Sending and lingering: progress, and the one timer of the connection.
    qint64 m_iProgressAt = 0;
    QTimer m_timer;
    bool m_bDelivered = false;
    int m_iUndelivered = -1;
    qint64 m_iDrained = 0;
};

#endif // HTTPCONNECTION_H
