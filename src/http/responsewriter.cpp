#include "http/responsewriter.h"

#include "http/httpanswer.h"

#include <QDateTime>
#include <QLocale>

namespace {

// The Date of both forms. Either text changes once a second, and turning
// the clock into a date is the dear part of a short answer: each is made
// once per second.
struct HeaderDates
{
    qint64 iSecond = -1;
    QByteArray phone;
    QByteArray standard;
};

const HeaderDates &headerDates()
{
    static HeaderDates s_dates;
    const qint64 iSecond = QDateTime::currentSecsSinceEpoch();
    if (iSecond != s_dates.iSecond) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(iSecond);
        // The phones' form: local time as Qt's text form writes it.
        s_dates.phone = now.toString(Qt::TextDate).toUtf8();
        // An HTTP date, in English whatever the system's language.
        s_dates.standard = ResponseWriter::httpDate(now);
        s_dates.iSecond = iSecond;
    }
    return s_dates;
}

// [rfc9110] 5.6.7: IMF-fixdate.
const QString kHttpDateForm = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");

} // namespace

QByteArray ResponseWriter::httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), kHttpDateForm).toLatin1();
}

QDateTime ResponseWriter::fromHttpDate(const QByteArray &text)
{
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), kHttpDateForm);
    time.setTimeSpec(Qt::UTC);
    return time;
}

QByteArray ResponseWriter::head(const HttpAnswer &answer)
{
    const HeaderDates &dates = headerDates();
    QByteArray head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += QByteArray::number(answer.status());
    head += ' ';
    head += answer.phrase();
    head += "\r\nDate: ";
    head += answer.form() == HttpAnswer::Form::Phone ? dates.phone : dates.standard;
    head += "\r\n";
    if (!answer.contentType().isEmpty()) {
        head += "Content-Type: ";
        head += answer.contentType();
        head += "\r\n";
    }
    // [rfc9110] 8.6: a 204 has no content and carries no Content-Length; a
    // 304 has none either, and its length would have to be the 200's.
    if (answer.status() != 204 && answer.status() != 304) {
        head += "Content-Length: ";
        head += QByteArray::number(answer.contentLength());
        head += "\r\n";
    }
    for (const auto &field : answer.fields()) {
        head += field.first;
        head += ": ";
        head += field.second;
        head += "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

QByteArray ResponseWriter::bytes(const HttpAnswer &answer)
{
    return head(answer) + answer.body();
}
