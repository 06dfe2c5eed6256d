#include "http/httpconnection.h"

#include "core/logger.h"
#include "http/eventpoll.h"
#include "http/httpanswer.h"
#include "http/httperror.h"
#include "http/httprequest.h"
#include "http/pendinganswer.h"
#include "http/requesthead.h"
#include "http/requestline.h"
#include "http/responsewriter.h"

#include <QFile>

#include <cerrno>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads of dropped input per report that the client sent some, so that a
// client that keeps sending cannot hold the event loop.
constexpr int kDrainReads = 16;

HttpAnswer headErrorAnswer(RequestHead::Status status)
{
    switch (status) {
    case RequestHead::Status::HeadTooLarge:
        return HttpError::answer(HttpError::Code::HeadTooLarge);
    case RequestHead::Status::Malformed:
        return HttpError::answer(HttpError::Code::MalformedHead);
    case RequestHead::Status::LengthRequired:
        return HttpError::answer(HttpError::Code::LengthRequired);
    case RequestHead::Status::BodyTooLarge:
        return HttpError::answer(HttpError::Code::BodyTooLarge);
    case RequestHead::Status::Incomplete:
    case RequestHead::Status::Complete:
        break;
    }
    return HttpAnswer::silent();
}

} // namespace

HttpConnection::HttpConnection(int iDescriptor, const QHostAddress &peer, const HttpSettings &settings,
                               Dispatch dispatch, EventPoll *pPoll, QObject *parent)
    : QObject(parent)
    , m_iDescriptor(iDescriptor)
    , m_peer(peer)
    , m_settings(settings)
    , m_dispatch(std::move(dispatch))
    , m_pPoll(pPoll)
{
    m_iAcceptedAt = m_iByteAt = now();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::Sending)
            stallCheck();
        else if (m_state == State::Lingering && m_bDelivered)
            close();
        else if (m_state == State::Lingering)
            checkDelivered();
    });
}

HttpConnection::~HttpConnection()
{
    if (m_iDescriptor >= 0) {
        m_pPoll->forget(m_iDescriptor);
        ::close(m_iDescriptor);
    }
}

void HttpConnection::start()
{
    m_iWatched = EPOLLIN;
    if (!m_pPoll->watch(m_iDescriptor, m_iWatched, [this](std::uint32_t iEvents) { ready(iEvents); }))
        close();
}

void HttpConnection::watch(std::uint32_t iEvents)
{
    if (iEvents == m_iWatched || m_state == State::Closed)
        return;
    m_iWatched = iEvents;
    m_pPoll->change(m_iDescriptor, iEvents);
}

void HttpConnection::ready(std::uint32_t iEvents)
{
    switch (m_state) {
    case State::Reading:
        readable();
        return;
    case State::Sending:
        if (iEvents & EPOLLOUT)
            flush();
        else if (iEvents & (EPOLLERR | EPOLLHUP))
            close();
        return;
    case State::Waiting:
    case State::Lingering:
        drain();
        return;
    case State::Closed:
        return;
    }
}

QString HttpConnection::peerText() const
{
    return m_peer.toString();
}

void HttpConnection::readable()
{
    const qsizetype iOld = m_input.size();
    m_input.resize(iOld + ReadChunkBytes);
    ssize_t iRead;
    do {
        iRead = ::recv(m_iDescriptor, m_input.data() + iOld, ReadChunkBytes, 0);
    } while (iRead < 0 && errno == EINTR);
    m_input.resize(iOld + qMax<ssize_t>(iRead, 0));
    if (iRead > 0) {
        m_iByteAt = now();
        readRequest();
    } else if (iRead == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The client left before its request was complete.
        close();
    }
}

void HttpConnection::readRequest()
{
    qint64 iLineBytes = 0;
    const RequestLine::Status status = RequestLine::scan(m_input, &iLineBytes);
    if (status == RequestLine::Status::Incomplete)
        return;
    if (status == RequestLine::Status::TooLong) {
        Logger::error(QStringLiteral("HTTP request line too long from %1").arg(peerText()));
        deliver(HttpAnswer::notFoundPage());
        return;
    }
    takeRequest(iLineBytes);
}

void HttpConnection::takeRequest(qint64 iLineBytes)
{
    const QStringList parts = RequestLine::split(QByteArrayView(m_input).first(iLineBytes));
    if (parts.size() < 2) {
        deliver(HttpAnswer::notFoundPage());
        return;
    }
    const bool bWhole = RequestHead::readsWhole(parts.at(1));
    const bool bGet = parts.at(0) == QLatin1String("GET");
    if (bGet && !bWhole && m_input.size() == iLineBytes) {
        // The line alone, as a phone may send it: answered at once. A
        // browser writes its head with the line, so it always has one.
        const HttpRequest request(parts.at(0), parts.at(1));
        Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(request.path())));
        deliver(m_dispatch(request));
        return;
    }
    // The head, and a body of known length, under the same idle timeout as
    // a request line.
    RequestHead head;
    const RequestHead::Status headStatus = head.read(m_input, &m_iHeadSearched);
    if (headStatus == RequestHead::Status::Incomplete)
        return;
    if (!bGet && !bWhole) {
        // Another method gets no answer, and its bytes are no new request.
        Logger::debug(QStringLiteral("HTTP no answer to %1 from %2").arg(Logger::clientText(parts.at(0)), peerText()));
        deliver(HttpAnswer::silent());
        return;
    }
    const HttpRequest request(parts.at(0), parts.at(1), head.fields(), head.body());
    m_bHeadOnly = bWhole && request.method() == QLatin1String("HEAD");
    if (bWhole)
        Logger::info(QStringLiteral("HTTP request %1 %2").arg(Logger::clientText(request.method()),
                                                              Logger::clientText(request.path())));
    else
        Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(request.path())));
    deliver(headStatus == RequestHead::Status::Complete ? m_dispatch(request) : headErrorAnswer(headStatus));
}

void HttpConnection::deliver(const HttpAnswer &answer)
{
    if (m_state == State::Closed)
        return;
    // One request per connection: what the client sends from now on is
    // dropped.
    m_input = QByteArray();
    switch (answer.kind()) {
    case HttpAnswer::Kind::Pending:
        waitFor(answer);
        return;
    case HttpAnswer::Kind::Silent:
        linger();
        return;
    case HttpAnswer::Kind::Dropped:
        close();
        return;
    case HttpAnswer::Kind::Bytes:
        m_output = m_bHeadOnly ? ResponseWriter::head(answer) : ResponseWriter::bytes(answer);
        break;
    case HttpAnswer::Kind::File:
        m_output = ResponseWriter::head(answer);
        if (m_bHeadOnly)
            break;
        m_pFile = answer.file();
        m_sFileLabel = answer.fileLabel();
        m_iFileOffset = answer.fileOffset();
        m_iFileRemaining = answer.contentLength();
        m_bCopying = !m_settings.bZeroCopy;
        break;
    }
    m_iOutputSent = 0;
    // Input stays watched until the answer has to wait for room: most
    // answers go out at once, and the linger watches input again.
    m_state = State::Sending;
    m_iProgressAt = now();
    flush();
}

void HttpConnection::waitFor(const HttpAnswer &answer)
{
    PendingAnswer *pPending = answer.pendingAnswer();
    if (!pPending) {
        deliver(HttpAnswer::notFoundPage());
        return;
    }
    m_state = State::Waiting;
    // The client's input is dropped, and its leaving ends the wait.
    watch(EPOLLIN);
    pPending->setParent(this);
    connect(pPending, &PendingAnswer::finished, this, [this, pPending](const HttpAnswer &ready) {
        disconnect(pPending, nullptr, this, nullptr);
        pPending->deleteLater();
        if (m_state == State::Waiting)
            deliver(ready);
    });
}

void HttpConnection::flush()
{
    if (!sendBuffer())
        return;
    if (m_pFile) {
        if (m_iFileRemaining > 0 && !(m_bCopying ? copyFile() : sendFile()))
            return;
        finishFile(m_iFileSent);
    }
    linger();
}

bool HttpConnection::sendBuffer()
{
    while (m_iOutputSent < m_output.size()) {
        // A head that a file follows goes out with the file's first bytes,
        // not in a packet of its own.
        const int iFlags = m_pFile && m_iFileSent == 0 && m_iFileRemaining > 0 ? MSG_NOSIGNAL | MSG_MORE : MSG_NOSIGNAL;
        const ssize_t iSent = ::send(m_iDescriptor, m_output.constData() + m_iOutputSent,
                                     size_t(m_output.size() - m_iOutputSent), iFlags);
        if (iSent > 0) {
            m_iOutputSent += iSent;
            progress();
            continue;
        }
        if (iSent < 0 && errno == EINTR)
            continue;
        if (iSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitForRoom();
            return false;
        }
        // The client is gone.
        if (m_pFile)
            finishFile(-1);
        close();
        return false;
    }
    m_output = QByteArray();
    m_iOutputSent = 0;
    return true;
}

bool HttpConnection::sendFile()
{
    // The Content-Length is the size at open time: exactly that many bytes
    // are sent, even if the file changes meanwhile.
    qint64 iBudget = MaxBytesPerWakeup;
    while (m_iFileRemaining > 0) {
        if (iBudget <= 0) {
            waitForRoom();
            return false;
        }
        off_t offset = m_iFileOffset + m_iFileSent;
        const ssize_t iSent = ::sendfile(m_iDescriptor, m_pFile->handle(), &offset, size_t(qMin(m_iFileRemaining, iBudget)));
        if (iSent > 0) {
            m_iFileSent += iSent;
            m_iFileRemaining -= iSent;
            iBudget -= iSent;
            progress();
            continue;
        }
        if (iSent == 0) {
            // The file shrank: the early end tells the client.
            m_iFileRemaining = 0;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitForRoom();
            return false;
        }
        if ((errno == EINVAL || errno == ENOSYS) && m_iFileSent == 0) {
            // A file that the kernel cannot send by itself.
            m_bCopying = true;
            return copyFile();
        }
        finishFile(-1);
        close();
        return false;
    }
    return true;
}

bool HttpConnection::copyFile()
{
    qint64 iBudget = MaxBytesPerWakeup;
    while (m_iFileRemaining > 0) {
        if (iBudget <= 0) {
            waitForRoom();
            return false;
        }
        m_output.resize(qMin(ChunkBytes, m_iFileRemaining));
        ssize_t iRead;
        do {
            iRead = ::pread(m_pFile->handle(), m_output.data(), size_t(m_output.size()), off_t(m_iFileOffset + m_iFileSent));
        } while (iRead < 0 && errno == EINTR);
        if (iRead <= 0) {
            // The file shrank or cannot be read: the early end tells the client.
            m_output = QByteArray();
            m_iFileRemaining = 0;
            break;
        }
        m_output.resize(iRead);
        m_iOutputSent = 0;
        m_iFileSent += iRead;
        m_iFileRemaining -= iRead;
        iBudget -= iRead;
        if (!sendBuffer())
            return false;
    }
    return true;
}

void HttpConnection::finishFile(qint64 iCount)
{
    Logger::debug(QStringLiteral("HTTP respond TS %1 %2 Bytes").arg(m_sFileLabel, QString::number(iCount)));
    // The file is released at once, whatever the kernel still holds.
    m_pFile.reset();
}

void HttpConnection::linger()
{
    m_state = State::Lingering;
    watch(EPOLLIN);
    m_output = QByteArray();
    // The kernel sends the end of the stream after the answer's last byte.
    ::shutdown(m_iDescriptor, SHUT_WR);
    m_bDelivered = false;
    m_iUndelivered = -1;
    m_iDrained = 0;
    m_iProgressAt = now();
    drain();
    if (m_state == State::Lingering)
        checkDelivered();
}

void HttpConnection::checkDelivered()
{
    // [man 7 tcp] SIOCOUTQ: the bytes sent but not yet acknowledged by the
    // client, and those not yet sent.
    int iUndelivered = 0;
    if (::ioctl(m_iDescriptor, SIOCOUTQ, &iUndelivered) != 0)
        iUndelivered = 0;
    if (iUndelivered == 0) {
        // From now on the client has the whole answer: the linger is bounded.
        m_bDelivered = true;
        m_iDrained = 0;
        m_timer.start(m_settings.iLingerMs);
        return;
    }
    if (iUndelivered != m_iUndelivered) {
        m_iUndelivered = iUndelivered;
        m_iProgressAt = now();
    } else if (now() - m_iProgressAt >= m_settings.iStallTimeoutMs) {
        Logger::debug(QStringLiteral("HTTP stalled client dropped from %1").arg(peerText()));
        drop();
        return;
    }
    m_timer.start(DeliveryCheckMs);
}

void HttpConnection::drain()
{
    char scratch[ReadChunkBytes];
    for (int i = 0; i < kDrainReads; ++i) {
        const ssize_t iRead = ::recv(m_iDescriptor, scratch, sizeof scratch, 0);
        if (iRead > 0) {
            m_iDrained += iRead;
            // Dropped input costs nothing; only once the answer is delivered
            // does the client's sending shorten the wait.
            if (m_state == State::Lingering && m_bDelivered && m_iDrained > MaxLingerBytes) {
                close();
                return;
            }
            continue;
        }
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The client left, or the connection broke.
        close();
        return;
    }
}

void HttpConnection::progress()
{
    m_iProgressAt = now();
}

void HttpConnection::startStallCheck(qint64 iRemainingMs)
{
    m_timer.start(int(qBound(qint64(0), iRemainingMs, qint64(qMax(1, m_settings.iTimeoutCheckMs)))));
}

void HttpConnection::stallCheck()
{
    const qint64 iIdleMs = now() - m_iProgressAt;
    if (iIdleMs < m_settings.iStallTimeoutMs) {
        startStallCheck(m_settings.iStallTimeoutMs - iIdleMs);
        return;
    }
    Logger::debug(QStringLiteral("HTTP stalled client dropped from %1").arg(peerText()));
    drop();
}

void HttpConnection::waitForRoom()
{
    // Input is not watched while the answer waits for room: what the
    // client sends meanwhile waits in the kernel until the linger drops it.
    watch(EPOLLOUT);
    // A client that stops taking the answer must not hold it for ever.
    if (!m_timer.isActive())
        startStallCheck(m_settings.iStallTimeoutMs);
}

void HttpConnection::drop()
{
    if (m_state == State::Closed)
        return;
    if (m_settings.bResetOnDrop) {
        // [man 7 socket] SO_LINGER with a zero timeout: close() discards what
        // the kernel still holds and sends a reset.
        const struct ::linger noLinger{1, 0};
        ::setsockopt(m_iDescriptor, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    close();
}

void HttpConnection::close()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_timer.stop();
    // Before the descriptor is closed, and never used again.
    m_pPoll->forget(m_iDescriptor);
    m_pFile.reset();
    ::close(m_iDescriptor);
    m_iDescriptor = -1;
    Q_EMIT closed(this);
    deleteLater();
}
