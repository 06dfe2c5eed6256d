#ifndef CHAINCHECK_H
#define CHAINCHECK_H

#include <QString>

// Checks what a client hands over for VLC before any of it reaches VLC: the
// input path, the stream output chain and the name of the movie folder that
// "##dest##" puts into the chain. Pure functions: nothing is read or written.
//
// The chain is read with VLC's own syntax rules into modules and options and
// judged on that reading against a whitelist: #transcode (optional) followed
// by #std, whose outputs, the dst file and the livehttp index, must be files
// directly inside the movie folder. What the reader cannot be sure VLC reads
// the same way is refused rather than guessed at.
//
// checkChain and checkInput return an empty string when the text is
// acceptable, else one of the short ASCII reasons below, meant for the
// client's errorMessage and the log; they never hold the client's text.
class ChainCheck
{
public:
    // Reasons for refusing a chain.
    static inline const QString EmptyChain = QStringLiteral("Chain is empty");
    static inline const QString ControlCharacter = QStringLiteral("Control character in chain");
    static inline const QString LeadingHyphen = QStringLiteral("Chain begins with a hyphen");
    static inline const QString NotStreamOutput = QStringLiteral("Chain is not a stream output");
    static inline const QString Unreadable = QStringLiteral("Chain cannot be read");
    static inline const QString ModuleNotAllowed = QStringLiteral("Module not allowed");
    static inline const QString OptionNotAllowed = QStringLiteral("Option not allowed");
    static inline const QString ValueNotAllowed = QStringLiteral("Value not allowed");
    static inline const QString NoOutput = QStringLiteral("No output file in chain");
    static inline const QString OutsideFolder = QStringLiteral("Output outside the movie folder");
    static inline const QString SpecialCharacter = QStringLiteral("Special character in output path");
    static inline const QString ServerFile = QStringLiteral("Output would replace a server file");

    // Reasons for refusing an input path.
    static inline const QString InputEmpty = QStringLiteral("Input path is empty");
    static inline const QString InputHyphen = QStringLiteral("Input path begins with a hyphen");
    static inline const QString InputRelative = QStringLiteral("Input path is not absolute");
    static inline const QString InputControl = QStringLiteral("Control character in input path");
    static inline const QString InputUrl = QStringLiteral("Input path reads as a URL");

    // The client's chain after "##dest##" has been replaced by sMovieFolder,
    // exactly as VLC will receive it: ":sout=#" and the stream output chain.
    static QString checkChain(const QString &sChain, const QString &sMovieFolder);

    // The path of the video file, as VLC will receive it.
    static QString checkInput(const QString &sFile);

    // The base name with every character that would change the chain's
    // meaning once "##dest##" has put it into a quoted value replaced by "_":
    // the chain's quote, escape and brace characters, the characters VLC
    // expands in output paths ('#', '%', '$') and control characters. A name
    // that is empty, "." or ".." becomes underscores as well. Anything else,
    // blanks, "&", apostrophes and letters outside ASCII among it, stays.
    static QString safeFolderName(const QString &sBaseName);
};

#endif // CHAINCHECK_H
