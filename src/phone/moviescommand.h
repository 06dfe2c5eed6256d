#ifndef MOVIESCOMMAND_H
#define MOVIESCOMMAND_H

#include "phone/command.h"

class MovieCatalogue;

// movies: every movie below the root folder with its state.
class MoviesCommand : public Command
{
public:
    explicit MoviesCommand(MovieCatalogue *pMovies);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    MovieCatalogue *m_pMovies;
    QString m_sListing;
    QByteArray m_listingUtf8;
};

#endif // MOVIESCOMMAND_H
