// What a create request hands over for VLC, taken the way the transcode queue
// takes it: the input's first line is the video file's path, the rest the
// stream output chain with "##dest##" for the movie folder (without a line
// feed, the whole input is the chain and the file a usual one). The folder
// is named for the file below a root that does not exist.
#include "fuzzcheck.h"

#include "library/moviefolder.h"
#include "transcode/chaincheck.h"

#include <QFileInfo>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

const QString kRoot = QStringLiteral("/nonexistent/reelbeam-fuzz/root");

// checkChain and checkInput answer with one of their fixed reasons, never
// with the client's text.
bool isReason(const QString &sAnswer)
{
    static const QSet<QString> reasons = {
        ChainCheck::EmptyChain,       ChainCheck::ControlCharacter, ChainCheck::LeadingHyphen,
        ChainCheck::NotStreamOutput,  ChainCheck::Unreadable,       ChainCheck::ModuleNotAllowed,
        ChainCheck::OptionNotAllowed, ChainCheck::ValueNotAllowed,  ChainCheck::NoOutput,
        ChainCheck::OutsideFolder,    ChainCheck::SpecialCharacter, ChainCheck::ServerFile,
        ChainCheck::InputEmpty,       ChainCheck::InputHyphen,      ChainCheck::InputRelative,
        ChainCheck::InputControl,     ChainCheck::InputUrl};
    return reasons.contains(sAnswer);
}

void checkFolderName(const QString &sBase, const QString &sName)
{
    static const QString specials = QStringLiteral("\"\\{}#%$");
    FUZZ_CHECK(sName.size() == sBase.size());
    FUZZ_CHECK(sName != QLatin1String(".") && sName != QLatin1String(".."));
    for (qsizetype i = 0; i < sName.size(); ++i) {
        const QChar c = sName.at(i);
        FUZZ_CHECK(!specials.contains(c) && !isControlCode(c));
        // Only what has to go is replaced.
        const QChar original = sBase.at(i);
        if (c != original)
            FUZZ_CHECK(c == u'_' && (specials.contains(original) || isControlCode(original) || original == u'.'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    const QString sInput = QString::fromUtf8(reinterpret_cast<const char *>(pData), static_cast<qsizetype>(iSize));
    const qsizetype iLineFeed = sInput.indexOf(u'\n');
    const QString sFile = iLineFeed < 0 ? QStringLiteral("/home/ann/Videos/clip.mp4") : sInput.left(iLineFeed);
    const QString sTemplate = iLineFeed < 0 ? sInput : sInput.mid(iLineFeed + 1);

    const QString sInputProblem = ChainCheck::checkInput(sFile);
    FUZZ_CHECK(sInputProblem.isEmpty() || isReason(sInputProblem));
    if (sInputProblem.isEmpty())
        FUZZ_CHECK(sFile.startsWith(u'/') && !hasControlCode(sFile) && !sFile.contains(QLatin1String("://")));

    const QString sBase = QFileInfo(sFile).completeBaseName();
    const QString sName = ChainCheck::safeFolderName(sBase);
    checkFolderName(sBase, sName);

    const QString sFolder = MovieFolder::uniqueFolderPath(kRoot, sName);
    QString sChain = sTemplate;
    sChain.replace(MovieFolder::DestinationMarker, sFolder);
    const QString sProblem = ChainCheck::checkChain(sChain, sFolder);
    if (!sProblem.isEmpty()) {
        FUZZ_CHECK(isReason(sProblem));
        return 0;
    }

    // An accepted chain is a stream output that VLC reads as written and that
    // writes into the movie folder, and so into no other folder: not its
    // parent, not a sibling whose name begins the same, not a folder below it.
    FUZZ_CHECK(sChain.startsWith(QLatin1String(":sout=#")));
    FUZZ_CHECK(!hasControlCode(sChain) && !sChain.contains(u'\\'));
    FUZZ_CHECK(sChain.contains(sFolder + u'/'));
    for (const QString &sOther : {kRoot, sFolder + QStringLiteral("_1"), sFolder + QStringLiteral("/sub")})
        FUZZ_CHECK(!ChainCheck::checkChain(sChain, sOther).isEmpty());
    return 0;
}
