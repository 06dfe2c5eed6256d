#ifndef RANGEDFILE_H
#define RANGEDFILE_H

#include "http/httpanswer.h"

#include <QByteArray>
#include <QString>

#include <memory>

class HttpRequest;
class QFile;

// A regular file answered whole or in the byte range a client asks for,
// with the validators and conditions of RFC 9110, so that a player seeks in
// it and a broken download goes on where it stopped:
// - a strong entity tag from the file's size and modification time (to the
//   nanosecond), and Last-Modified;
// - If-None-Match (or, without it, If-Modified-Since): 304;
// - Range "bytes=" with one range (first-last, first-, -suffix): 206 with
//   Content-Range; a first byte past the end: 416 with "bytes */SIZE";
// - several ranges, or a Range that is not a valid byte range: the whole
//   file with 200 (a server may ignore Range; no multipart answers);
// - If-Range whose tag or date is not the file's as it is now: 200 whole.
// The length is the file's at the time it was opened; its bytes go out as
// segments do (sendfile).
class RangedFile
{
public:
    struct Range
    {
        qint64 iFirst = 0;
        qint64 iLast = -1;
    };
    enum class Ask { Whole, Part, Unsatisfiable };

    // What a Range field asks of a file of iSize bytes; pRange gets the part.
    static Ask parseRange(const QByteArray &field, qint64 iSize, Range *pRange);

    // "\"SIZE-MTIME\"" in hexadecimal, MTIME in nanoseconds.
    static QByteArray entityTag(qint64 iSize, qint64 iModifiedNs);
    // The answer to a GET of the opened file; fields go after the file's own.
    static HttpAnswer answer(const HttpRequest &request, std::shared_ptr<QFile> pFile, const QByteArray &contentType,
                             const HttpAnswer::Fields &fields, const QString &sLabel);
};

#endif // RANGEDFILE_H
