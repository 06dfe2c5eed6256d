#ifndef MOVIEREMOVAL_H
#define MOVIEREMOVAL_H

#include "http/pendinganswer.h"

#include <QString>

#include <functional>
#include <optional>

class CreateHandler;

// The removal of one movie folder, shared by both delete routes: the same
// checks in the same order, then the end of its transcode, and the folder
// goes only once no process of it runs any more. Until then the answer
// waits, and the server serves everyone else.
class MovieRemoval : public PendingAnswer
{
    Q_OBJECT

public:
    enum class Check {
        // Not one plain folder name: nothing is removed.
        NotAName,
        // The root folder is not an absolute path to a folder.
        UnusableRoot,
        // Nothing of that name is in the root (not even a broken link).
        Missing,
        Present,
    };
    static Check check(const QString &sRootFolder, const QString &sName);
    // The /api/ answer for a name that check() does not find Present (400,
    // 500 or 404), or nothing when it names something in the root. With
    // bFolder, something that is not a folder is not a movie either (404).
    static std::optional<HttpAnswer> refusal(const QString &sRootFolder, const QString &sName, bool bFolder);

    // Receives whether the folder is gone.
    using Answer = std::function<HttpAnswer(bool bRemoved)>;

    // Ends the folder's transcode, then removes the folder and answers.
    static HttpAnswer start(CreateHandler *pCreator, const QString &sFolder, const Answer &answer);

    // Removes the folder and all it holds, depth first. A link is removed as
    // a link; its target is never entered. Stops at the first failure.
    static bool removeDir(const QString &sPath);

private:
    MovieRemoval(CreateHandler *pCreator, const QString &sFolder, const Answer &answer);
};

#endif // MOVIEREMOVAL_H
