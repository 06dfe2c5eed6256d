#ifndef MOVIEREMOVAL_H
#define MOVIEREMOVAL_H

#include "http/httpanswer.h"

#include <QString>

#include <functional>
#include <optional>

class CreateHandler;

// The API's side of a movie's name and of its removal: the answer for a
// name that MovieName does not find in the root, and the delete that ends
// the folder's transcode first, so that the folder goes only once no
// process of it runs any more. Until then the answer waits, and the server
// serves everyone else.
class MovieRemoval
{
public:
    // The answer for a name that MovieName::check() does not find Present
    // (400, 500 or 404), or nothing when it names something in the root.
    // With bFolder, something that is not a folder is not a movie either (404).
    static std::optional<HttpAnswer> refusal(const QString &sRootFolder, const QString &sName, bool bFolder);

    // Receives whether the folder is gone.
    using Answer = std::function<HttpAnswer(bool bRemoved)>;

    // Ends the folder's transcode, then removes the folder and answers.
    static HttpAnswer start(CreateHandler *pCreator, const QString &sFolder, const Answer &answer);
};

#endif // MOVIEREMOVAL_H
