/*
 * Sends hand-written HTTP requests over a plain socket and returns the answer's bytes unparsed, so
 * that tests can compare them exactly. The request helpers build the text and pass it to
 * exchange(), which runs a local event loop until the peer closes, an error occurs or the time is
 * up. The remaining functions work on the returned bytes alone: they split off header and body,
 * and give the expected header lines in the form that headerWithoutDate() produces.
 */
#include "rawclient.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

RawClient::Result RawClient::exchange(quint16 iPort, const QByteArray &request, int iTimeoutMs)
{
    Result result;
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { result.data += socket.readAll(); });
    // Takes the last bytes before the loop ends; only this path sets closed, so a timeout or a
    // refused connection leaves it false.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        result.data += socket.readAll();
        result.closed = true;
        loop.quit();
    });
    // A close by the server is also reported as an error, ahead of disconnected(); quitting here
    // for it could end the loop before closed is set.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            loop.quit();
    });
    socket.connectToHost(QHostAddress::LocalHost, iPort);
    // One limit for connecting, sending and receiving together; whatever has arrived by then is
    // still returned.
    timer.start(iTimeoutMs);
    loop.exec();
    result.data += socket.readAll();
    return result;
}

QByteArray RawClient::get(quint16 iPort, const QString &sTarget, int iTimeoutMs)
{
    const QByteArray request = "GET " + sTarget.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return exchange(iPort, request, iTimeoutMs).data;
}

QByteArray RawClient::body(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? response : response.mid(end + 4);
}

QList<QByteArray> RawClient::headerLines(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    if (end < 0)
        return {};
    QList<QByteArray> lines = response.left(end).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

QList<QByteArray> RawClient::headerWithoutDate(const QByteArray &response)
{
    QList<QByteArray> lines = headerLines(response);
    // The date is looked for on the second line only, right after the status line.
    if (lines.size() < 2 || !lines.at(1).startsWith("Date: "))
        return lines;
    // A date more than 120 seconds off, or in another form, stays as it is, so a comparison with
    // expectedHeader() fails and shows it.
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(lines.at(1).mid(6)), Qt::TextDate);
    // Sent when the answer began, which may be a while ago for a slow client.
    if (date.isValid() && qAbs(date.secsTo(QDateTime::currentDateTime())) <= 120)
        lines[1] = "Date: *";
    return lines;
}

QList<QByteArray> RawClient::expectedHeader(const QByteArray &contentType, qint64 iContentLength)
{
    return {"HTTP/1.1 200 Ok",
            "Date: *",
            "Content-Type: " + contentType + ";charset=UTF-8",
            "Content-Length: " + QByteArray::number(iContentLength),
            "Server: QtSocket Web Server ",
            "Connection: close"};
}

QList<QByteArray> RawClient::missingHeader()
{
    return {"HTTP/1.1 404 Not Found", "Date: *", "Content-Length: 0", "Server: QtSocket Web Server ", "Connection: close"};
}

QByteArray RawClient::sendJson(quint16 iPort, const QString &sMethod, const QString &sTarget, const QByteArray &json,
                               int iTimeoutMs)
{
    // The length is the size of the body in bytes, not characters, as Content-Length requires.
    const QByteArray request = sMethod.toLatin1() + ' ' + sTarget.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    return exchange(iPort, request, iTimeoutMs).data;
}

int RawClient::status(const QByteArray &response)
{
    // "HTTP/1.1 201 Created"
    const QList<QByteArray> words = headerLines(response).value(0).split(' ');
    // The example gives 201. Without a complete header the first line is empty, which yields one
    // word and thus 0.
    return words.size() >= 2 ? words.at(1).toInt() : 0;
}
