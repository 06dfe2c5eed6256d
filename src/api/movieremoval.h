#ifndef MOVIEREMOVAL_H
#define MOVIEREMOVAL_H

#include "http/httpanswer.h"

#include <QString>

#include <functional>

class TranscodeQueue;

// The API's removal of a movie: the delete that ends the folder's transcode
// first, so that the folder goes only once no process of it runs any more.
// Until then the answer waits, and the server serves everyone else.
class MovieRemoval
{
public:
    // Receives whether the folder is gone.
    using Answer = std::function<HttpAnswer(bool bRemoved)>;

    // Ends the folder's transcode, then removes the folder and answers.
    static HttpAnswer start(TranscodeQueue *pCreator, const QString &sFolder, const Answer &answer);
};

#endif // MOVIEREMOVAL_H
