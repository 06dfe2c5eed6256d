#ifndef CATALOGUEWAIT_H
#define CATALOGUEWAIT_H

#include "http/pendinganswer.h"

#include <QPointer>

#include <functional>

class MoviesHandler;

// Holds an answer that lists the catalogue until its first scan has ended:
// the server listens before the catalogue is read, and a client that asks
// that early gets the whole list, not part of it.
class CatalogueWait : public PendingAnswer
{
    Q_OBJECT

public:
    using Answer = std::function<HttpAnswer()>;

    // The answer now when the catalogue is read, or one that waits for it.
    static HttpAnswer once(MoviesHandler *pMovies, const Answer &answer);

private:
    CatalogueWait(MoviesHandler *pMovies, const Answer &answer);

    void scanned();

    QPointer<MoviesHandler> m_pMovies;
    Answer m_answer;
};

#endif // CATALOGUEWAIT_H
