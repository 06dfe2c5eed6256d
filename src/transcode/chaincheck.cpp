#include "transcode/chaincheck.h"

#include "core/pathguard.h"
#include "library/moviefiles.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// The start of every acceptable chain: the option that sets the stream output
// of the input before it, and the '#' that makes VLC read the rest as a chain.
// Without the '#' VLC reads "access/mux://dst" and picks the modules itself.
const QString kChainPrefix = QStringLiteral(":sout=#");

// Characters VLC expands in the path of a file it writes: livehttp puts the
// segment number in place of the first run of '#' and runs both dst and index
// through strftime ('%'); '$' starts the codes of VLC's meta data formatting.
const QString kPathExpansions = QStringLiteral("#%$");

// Characters with a meaning of their own inside a quoted chain value: the
// quote, the escape character and the braces (counted by the enclosing
// option list, quotes or not).
const QString kQuotedSpecials = QStringLiteral("\"\\{}");

// Deeper than any chain a phone sends; it bounds the reader's recursion.
constexpr int kMaxNesting = 8;

// What the value of an option may be.
enum class Kind {
    Plain,        // a number, a codec, a word: letters, digits and . _ : + -
    Fps,          // a frame rate, also as a fraction
    Deinterlacer, // one of the two deinterlacing filters
    Path,         // a file to write, directly inside the movie folder
    Url,          // the segment address written into the playlist
    Access,       // a module with options: the output access,
    Mux,          // the muxer,
    Encoder       // or an encoder
};

using Options = QHash<QString, Kind>;

struct Option
{
    QString sName;
    QString sValue;
    bool bHasValue = false;
};

struct Module
{
    QString sName;
    QList<Option> options;
};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool containsAnyOf(QStringView text, const QString &sCharacters)
{
    return std::any_of(text.cbegin(), text.cend(), [&](QChar c) { return sCharacters.contains(c); });
}

// Reads chain text by the rules of VLC's src/config/chain.c. It fails where
// VLC would read on by a rule of its own that the text does not show: a
// character other than ',' after an option (VLC takes it for the separator),
// text after a module's options (VLC ignores it), an option list, quote or
// brace never closed (VLC closes it at the end of the text), a value in
// braces right after a name (VLC keeps the braces), a value starting with a
// brace (VLC drops them), a quote in an unquoted value and a brace in a
// quoted one (read differently at each level of nesting).
//
// Backslashes are refused before reading, so no value holds an escape, and
// control characters too, so a null character never stands in the text.
class ChainReader
{
public:
    explicit ChainReader(const QString &sText)
        : m_sText(sText)
    {
    }

    // Modules separated by ':' up to the end of the text.
    bool readChain(QList<Module> *pModules)
    {
        for (bool bMore = true; bMore;) {
            Module module;
            if (!readModule(&module, &bMore))
                return false;
            pModules->append(module);
        }
        return true;
    }

    // Exactly one module, as an option names one: VLC ignores what would
    // follow a ':' there.
    bool readSingle(Module *pModule)
    {
        bool bMore = false;
        return readModule(pModule, &bMore) && !bMore;
    }

private:
    QChar at(qsizetype i) const
    {
        return i < m_sText.size() ? m_sText.at(i) : QChar();
    }

    qsizetype blanksEnd(qsizetype i) const
    {
        while (isBlank(at(i)))
            ++i;
        return i;
    }

    // "name", "name{options}", then ':' when another module follows.
    bool readModule(Module *pModule, bool *pbMore)
    {
        m_i = blanksEnd(m_i);
        const qsizetype iStart = m_i;
        while (!at(m_i).isNull() && !QStringLiteral("{: \t").contains(at(m_i)))
            ++m_i;
        pModule->sName = m_sText.mid(iStart, m_i - iStart);
        m_i = blanksEnd(m_i);
        if (at(m_i) == u'{' && !readOptions(&pModule->options))
            return false;
        *pbMore = at(m_i) == u':';
        if (*pbMore)
            ++m_i;
        return *pbMore || m_i >= m_sText.size();
    }

    // "{name=value,name,...}" from the opening brace on, and the blanks after.
    bool readOptions(QList<Option> *pOptions)
    {
        ++m_i;
        for (;;) {
            m_i = blanksEnd(m_i);
            const qsizetype iStart = m_i;
            while (!at(m_i).isNull() && !QStringLiteral("=,{} \t").contains(at(m_i)))
                ++m_i;
            if (m_i == iStart) {
                // "{}" and a trailing comma; anything else makes VLC skip a character.
                if (at(m_i) == u'}')
                    break;
                return false;
            }
            Option option;
            option.sName = m_sText.mid(iStart, m_i - iStart);
            m_i = blanksEnd(m_i);
            if (at(m_i) == u'{')
                return false;
            if (at(m_i) == u'=' && !readValue(&option))
                return false;
            m_i = blanksEnd(m_i);
            pOptions->append(option);
            if (at(m_i) == u'}')
                break;
            if (at(m_i) != u',')
                return false;
            ++m_i;
        }
        m_i = blanksEnd(m_i + 1);
        return true;
    }

    // The value after '=' (chain.c's ChainGetValue): quotes are dropped,
    // blanks around an unquoted value too; an empty value is no value.
    bool readValue(Option *pOption)
    {
        const qsizetype iStart = m_i + 1;
        const qsizetype iEnd = valueEnd(iStart, 0);
        if (iEnd < 0)
            return false;
        m_i = iEnd;
        const qsizetype iFirst = blanksEnd(iStart);
        if (iEnd <= iFirst)
            return true;

        const QChar first = m_sText.at(iFirst);
        if (first == u'{')
            return false;
        if (first == u'"' || first == u'\'') {
            // From after the opening quote to before the closing one.
            const qsizetype iLength = iEnd - iFirst - 2;
            if (iLength <= 0)
                return true;
            pOption->sValue = m_sText.mid(iFirst + 1, iLength);
            if (pOption->sValue.contains(u'{') || pOption->sValue.contains(u'}'))
                return false;
        } else {
            qsizetype iLast = iEnd;
            while (iLast > iFirst && isBlank(at(iLast - 1)))
                --iLast;
            pOption->sValue = m_sText.mid(iFirst, iLast - iFirst);
            // Quotes inside braces belong to the module the value names.
            const qsizetype iBrace = pOption->sValue.indexOf(u'{');
            if (containsAnyOf(QStringView(pOption->sValue).left(iBrace < 0 ? pOption->sValue.size() : iBrace),
                              QStringLiteral("\"'")))
                return false;
        }
        pOption->bHasValue = true;
        return true;
    }

    // Where the value starting at i ends (chain.c's ChainGetEnd): at the
    // first ',' or '}', unless a quote or brace opens first; then right after
    // its closing partner. Braces nest; quotes inside braces are not looked
    // at. -1 when the partner is missing or the nesting is too deep.
    qsizetype valueEnd(qsizetype i, int iDepth) const
    {
        if (iDepth > kMaxNesting)
            return -1;
        for (i = blanksEnd(i);; ++i) {
            const QChar c = at(i);
            if (c.isNull() || c == u',' || c == u'}')
                return i;
            if (c == u'{' || c == u'"' || c == u'\'')
                break;
        }
        const QChar closing = at(i) == u'{' ? QChar(u'}') : at(i);
        for (++i;;) {
            const QChar c = at(i);
            if (c.isNull())
                return -1;
            if (c == closing)
                return i + 1;
            if (c == u'{' && closing == u'}') {
                i = valueEnd(i, iDepth + 1);
                if (i < 0)
                    return -1;
            } else {
                ++i;
            }
        }
    }

    const QString m_sText;
    qsizetype m_i = 0;
};

QStringList words(const char *pText)
{
    return QString::fromLatin1(pText).split(u' ', Qt::SkipEmptyParts);
}

Options withPlain(const char *pNames, Options options = {})
{
    for (const QString &sName : words(pNames))
        options.insert(sName, Kind::Plain);
    return options;
}

// The transcode options of VLC 3, and canvas-*, audio-sync and hurry-up,
// which older versions knew and VLC 3 ignores. Left out: the video, audio and
// subtitle filters (vfilter, afilter, sfilter), which can load filters that
// write files, such as "scene".
const Options &transcodeOptions()
{
    static const Options options = withPlain(
        "vcodec vb scale width height maxwidth maxheight deinterlace acodec ab alang channels samplerate "
        "scodec soverlay threads pool-size high-priority canvas-width canvas-height canvas-aspect "
        "audio-sync hurry-up",
        {{QStringLiteral("venc"), Kind::Encoder},
         {QStringLiteral("aenc"), Kind::Encoder},
         {QStringLiteral("senc"), Kind::Encoder},
         {QStringLiteral("fps"), Kind::Fps},
         {QStringLiteral("deinterlace-module"), Kind::Deinterlacer}});
    return options;
}

// Left out: bind and path (they make up dst), and the session announcement.
const Options &standardOptions()
{
    static const Options options = {{QStringLiteral("access"), Kind::Access},
                                    {QStringLiteral("mux"), Kind::Mux},
                                    {QStringLiteral("dst"), Kind::Path}};
    return options;
}

// The output accesses and their options. Left out of livehttp's: the
// encryption keys, which name files to read.
const QHash<QString, Options> &accesses()
{
    static const QHash<QString, Options> modules = {
        {QStringLiteral("livehttp"),
         withPlain("seglen numsegs initial-segment-number splitanywhere delsegs ratecontrol caching",
                   {{QStringLiteral("index"), Kind::Path}, {QStringLiteral("index-url"), Kind::Url}})},
        {QStringLiteral("file"), withPlain("append overwrite sync format")},
    };
    return modules;
}

// The encoders and their options. Left out of x264's: stats (a file name),
// pass (its first pass writes a stats file into the working folder) and
// options (x264's own option text, stats among it); left out of avcodec's:
// options (libavcodec's, file names among them). The other encoders take no
// options here.
const QHash<QString, Options> &encoders()
{
    static const Options x264 = withPlain(
        "keyint min-keyint opengop bluray-compat scenecut bframes b-adapt b-bias bpyramid cabac fullrange "
        "ref nf deblock psy-rd psy level profile interlaced frame-packing slices slice-max-size "
        "slice-max-mbs hrd qp crf qpmin qpmax qpstep ratetol vbv-maxrate vbv-bufsize vbv-init ipratio "
        "pbratio chroma-qp-offset qcomp cplxblur qblur aq-mode aq-strength partitions direct direct-8x8 "
        "weightb weightp me merange mvrange mvrange-thread subme mixed-refs chroma-me 8x8dct trellis "
        "lookahead intra-refresh mbtree fast-pskip dct-decimate nr deadzone-inter deadzone-intra "
        "non-deterministic asm psnr ssim quiet sps-id aud verbose preset tune");
    static const Options avcodec = withPlain(
        "codec hq keyint bframes hurry-up interlace interlace-me vt pre-me rc-buffer-size "
        "rc-buffer-aggressivity i-quant-factor noise-reduction mpeg4-matrix qmin qmax trellis qscale "
        "strict lumi-masking dark-masking p-masking border-masking luma-elim-threshold "
        "chroma-elim-threshold aac-profile");
    static const QHash<QString, Options> modules = [] {
        QHash<QString, Options> all;
        for (const QString &sName : words("x265 theora vorbis opus flac speex twolame shine araw lpcm dvbsub"))
            all.insert(sName, Options());
        all.insert(QStringLiteral("x264"), x264);
        all.insert(QStringLiteral("x26410b"), x264);
        all.insert(QStringLiteral("avcodec"), avcodec);
        all.insert(QStringLiteral("ffmpeg"), avcodec);
        return all;
    }();
    return modules;
}

// VLC's own muxers, which write only through the access; their options take
// plain values. Left out: the libavformat muxer, whose muxers may open files
// of their own. mkv, webm and flv are names VLC maps to it with fixed options.
const QSet<QString> &muxers()
{
    static const QSet<QString> names = [] {
        const QStringList list = words("ts ps mp4 mov ogg avi asf raw mpeg1 wav mpjpeg mkv webm flv");
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return names;
}

const QSet<QString> &outputModules()
{
    static const QSet<QString> names = {QStringLiteral("std"), QStringLiteral("standard")};
    return names;
}

// The files the server itself keeps in a movie folder.
const QSet<QString> &serverFiles()
{
    static const QSet<QString> names = {MovieFiles::Params, MovieFiles::Complete, MovieFiles::Script,
                                        MovieFiles::OutputLog, MovieFiles::ErrorLog};
    return names;
}

// The option a name stands for: VLC also takes "no-NAME" and "noNAME" for
// an option NAME, whatever its type (a value given with it still counts).
// Empty when the name stands for no option in the list.
QString optionName(const QString &sName, const Options &allowed)
{
    if (allowed.contains(sName))
        return sName;
    for (const QString &sPrefix : {QStringLiteral("no-"), QStringLiteral("no")}) {
        if (sName.startsWith(sPrefix) && allowed.contains(sName.mid(sPrefix.size())))
            return sName.mid(sPrefix.size());
    }
    return QString();
}

// A file VLC writes: the movie folder, '/' and a file name, with '#' only in
// that name (the segment number) and nothing VLC would expand elsewhere.
QString checkPath(const QString &sPath, const QString &sFolder)
{
    if (!sFolder.startsWith(u'/') || sFolder.endsWith(u'/') || !sPath.startsWith(sFolder + u'/'))
        return ChainCheck::OutsideFolder;
    const QString sName = sPath.mid(sFolder.size() + 1);
    const QStringList parts = sPath.split(u'/');
    if (sName.isEmpty() || sName.contains(u'/') || parts.contains(QStringLiteral("."))
        || parts.contains(QStringLiteral("..")))
        return ChainCheck::OutsideFolder;
    // '#' is welcome in the file name only, where it stands for the segment number.
    if (containsAnyOf(sFolder, kPathExpansions) || containsAnyOf(sName, QStringLiteral("%${}")))
        return ChainCheck::SpecialCharacter;
    if (serverFiles().contains(sName))
        return ChainCheck::ServerFile;
    return QString();
}

QString checkOptions(const QList<Option> &options, const Options *pAllowed, const QString &sFolder);

// The value of an option that names a module with options of its own.
QString checkNamedModule(Kind kind, const QString &sValue, const QString &sFolder)
{
    Module module;
    if (!ChainReader(sValue).readSingle(&module))
        return ChainCheck::Unreadable;
    if (kind == Kind::Mux) {
        if (!muxers().contains(module.sName))
            return ChainCheck::ModuleNotAllowed;
        return checkOptions(module.options, nullptr, sFolder);
    }
    const QHash<QString, Options> &modules = kind == Kind::Access ? accesses() : encoders();
    const auto it = modules.constFind(module.sName);
    if (it == modules.cend())
        return ChainCheck::ModuleNotAllowed;
    return checkOptions(module.options, &it.value(), sFolder);
}

QString checkValue(Kind kind, const QString &sValue, const QString &sFolder)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9._:+-]+\\z"));
    static const QRegularExpression fps(QStringLiteral("\\A[0-9]+(\\.[0-9]+)?(/[0-9]+)?\\z"));
    // Any other name loads that video filter in their place, "scene" among them.
    static const QStringList deinterlacers = words("deinterlace ffmpeg-deinterlace");
    switch (kind) {
    case Kind::Plain:
        return plain.match(sValue).hasMatch() ? QString() : ChainCheck::ValueNotAllowed;
    case Kind::Fps:
        return fps.match(sValue).hasMatch() ? QString() : ChainCheck::ValueNotAllowed;
    case Kind::Deinterlacer:
        return deinterlacers.contains(sValue) ? QString() : ChainCheck::ValueNotAllowed;
    case Kind::Path:
        return checkPath(sValue, sFolder);
    case Kind::Url:
        // strftime runs over it too, and "%n" is a line end in the playlist.
        return containsAnyOf(sValue, QStringLiteral("%{}\"'")) ? ChainCheck::ValueNotAllowed : QString();
    case Kind::Access:
    case Kind::Mux:
    case Kind::Encoder:
        return checkNamedModule(kind, sValue, sFolder);
    }
    return ChainCheck::ValueNotAllowed;
}

// Each option once, each among the allowed ones (any name, with a plain
// value, when pAllowed is null), each value of its kind.
QString checkOptions(const QList<Option> &options, const Options *pAllowed, const QString &sFolder)
{
    QSet<QString> seen;
    for (const Option &option : options) {
        QString sName = option.sName;
        Kind kind = Kind::Plain;
        if (pAllowed) {
            sName = optionName(option.sName, *pAllowed);
            if (sName.isEmpty())
                return ChainCheck::OptionNotAllowed;
            kind = pAllowed->value(sName);
        }
        // VLC would take the last one.
        if (seen.contains(sName))
            return ChainCheck::Unreadable;
        seen.insert(sName);
        if (option.bHasValue) {
            const QString sReason = checkValue(kind, option.sValue, sFolder);
            if (!sReason.isEmpty())
                return sReason;
        }
    }
    return QString();
}

bool hasDestination(const Module &output)
{
    return std::any_of(output.options.cbegin(), output.options.cend(), [](const Option &option) {
        return option.bHasValue && optionName(option.sName, standardOptions()) == QLatin1String("dst");
    });
}

} // namespace

QString ChainCheck::checkChain(const QString &sChain, const QString &sMovieFolder)
{
    // An empty argument would make VLC play the input on this computer and
    // then its working folder as a playlist.
    if (sChain.isEmpty())
        return EmptyChain;
    if (PathGuard::hasControlCharacters(sChain))
        return ControlCharacter;
    if (sChain.startsWith(u'-'))
        return LeadingHyphen;
    if (!sChain.startsWith(kChainPrefix))
        return NotStreamOutput;
    // Nothing a phone sends needs an escape; without them values read as written.
    if (sChain.contains(u'\\'))
        return Unreadable;

    QList<Module> modules;
    if (!ChainReader(sChain.mid(kChainPrefix.size())).readChain(&modules))
        return Unreadable;

    // Transcoding steps, then the one output.
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const Module &module = modules.at(i);
        const bool bOutput = outputModules().contains(module.sName);
        if (bOutput ? i != modules.size() - 1 : module.sName != QLatin1String("transcode"))
            return ModuleNotAllowed;
        const QString sReason =
            checkOptions(module.options, bOutput ? &standardOptions() : &transcodeOptions(), sMovieFolder);
        if (!sReason.isEmpty())
            return sReason;
    }
    if (!outputModules().contains(modules.constLast().sName) || !hasDestination(modules.constLast()))
        return NoOutput;
    return QString();
}

QString ChainCheck::checkInput(const QString &sFile)
{
    if (sFile.isEmpty())
        return InputEmpty;
    if (sFile.startsWith(u'-'))
        return InputHyphen;
    if (!sFile.startsWith(u'/'))
        return InputRelative;
    if (PathGuard::hasControlCharacters(sFile))
        return InputControl;
    // VLC takes an argument holding "://" for a URL, not for a file path.
    if (sFile.contains(QLatin1String("://")))
        return InputUrl;
    return QString();
}

QString ChainCheck::safeFolderName(const QString &sBaseName)
{
    QString sName = sBaseName;
    for (QChar &c : sName) {
        if (kQuotedSpecials.contains(c) || kPathExpansions.contains(c) || PathGuard::isControlCharacter(c))
            c = u'_';
    }
    // "." and ".." would name the root or its parent. An empty name stays
    // empty: the naming rule turns it into "_1".
    if (sName == QLatin1String(".") || sName == QLatin1String(".."))
        sName.fill(u'_');
    return sName;
}
