#include "phone/moviescommand.h"

#include "http/bodylog.h"
#include "http/boundedwait.h"
#include "library/moviecatalogue.h"

MoviesCommand::MoviesCommand(MovieCatalogue *pMovies)
    : m_pMovies(pMovies)
{
}

HttpAnswer MoviesCommand::answer(const HttpRequest &request)
{
    Q_UNUSED(request);
    // The server listens before the catalogue is read: a phone that asks
    // that early waits for the whole list, not part of it.
    return BoundedWait::once(m_pMovies->isScanned(), m_pMovies, &MovieCatalogue::scanned, [this] {
        const QString sBody = m_pMovies->listing();
        BodyLog::write(QStringLiteral("HTTP response Movies"), sBody);
        // The catalogue keeps its listing until it changes: so does this its
        // UTF-8 bytes. The listing held here keeps its buffer from being
        // reused by another.
        if (sBody.constData() != m_sListing.constData() || sBody.size() != m_sListing.size()) {
            m_sListing = sBody;
            m_listingUtf8 = sBody.toUtf8();
        }
        return body(m_listingUtf8);
    });
}
