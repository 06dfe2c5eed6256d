/*
 * Feeds tables of output chains, folder names and input paths to ChainCheck and compares the exact
 * reason it returns, where an empty string means accepted. Chains are written with a marker in
 * place of the movie's folder, which is filled in just before the check, so that one chain serves
 * several folders. Small helpers supply the ordinary part of a chain and leave a row to show what
 * it varies. The folder name test also runs its names through the chain check, which ties the two
 * sets of rules together.
 */
#include "library/moviefolder.h"
#include "testenvironment.h"
#include "transcode/chaincheck.h"

namespace {

// The checks are pure: these folders are only text, nothing is created.
const QString kRoot = QStringLiteral("/home/ann/Reelbeam Root");
// Constants of one file are initialised from top to bottom, so kRoot must stay above this line.
const QString kFolder = kRoot + QStringLiteral("/clip");

// The chain of the README, as phones send it.
const QString kReadmeChain = QStringLiteral(
    ":sout=#transcode{width=320,canvas-aspect=4:3,fps=25,vcodec=h264,vb=600,venc=x264{aud,profile=baseline,"
    "level=30,keyint=30,bframes=0,ref=1,nocabac},acodec=mp4a,ab=96,samplerate=44100,channels=2,deinterlace,"
    "audio-sync}:std{access=livehttp{seglen=10,delsegs=false,numsegs=0,index=\"##dest##/stream.m3u8\","
    "index-url=stream-###.ts},mux=ts{use-key-frames},dst=\"##dest##/stream-###.ts\"}");

// A chain writing one file: sTranscode (empty, or a step ending in ':'),
// then the output with sStdOptions after its access and mux.
QString fileChain(const QString &sTranscode, const QString &sStdOptions)
{
    // The two-string form of arg() fills both places in one pass. With chained calls, a percent
    // sign and digit inside sTranscode would be taken for a place to fill.
    return QStringLiteral(":sout=#%1std{access=file,mux=ts,%2}").arg(sTranscode, sStdOptions);
}

// The README chain's HLS output with the access options given.
QString hlsChain(const QString &sAccessOptions)
{
    // A single arg() leaves a "%2e" in the options as it stands, which the "encoded climb" row
    // needs; a second call would replace its "%2".
    return QStringLiteral(":sout=#std{access=livehttp{%1},mux=ts,dst=\"##dest##/stream-###.ts\"}").arg(sAccessOptions);
}

// The chain is taken by value because replace() changes it in place. Both paths of the README
// chain, index and dst, are filled in, while the shorter ### of the segment number stays.
QString withFolder(QString sChain, const QString &sFolder)
{
    return sChain.replace(MovieFolder::DestinationMarker, sFolder);
}

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name ending in _data has added.
class TestChainCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkChain_data();
    void checkChain();
    void safeFolderName_data();
    void safeFolderName();
    void checkInput_data();
    void checkInput();
};

// The expected reasons are ChainCheck's own constants, so rewording a message does not break a
// row, but giving a chain a different reason does.
void TestChainCheck::checkChain_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("reason");
    const auto accepted = [](const char *pName, const QString &sFolder, const QString &sChain) {
        QTest::addRow("%s", pName) << sFolder << sChain << QString();
    };
    // Refused rows share one ordinary folder, so the chain alone accounts for the reason.
    const auto refused = [](const char *pName, const QString &sChain, const QString &sReason) {
        QTest::addRow("%s", pName) << kFolder << sChain << sReason;
    };
    // A destination that is accepted by itself ("file output" below), so that a refused row using
    // it fails for its other part.
    const QString sDst = QStringLiteral("dst=\"##dest##/movie.ts\"");

    accepted("readme chain", kFolder, kReadmeChain);
    // Commas, equals signs and blanks have a meaning between options, but here they stand inside
    // the double quotes around the path and belong to it.
    accepted("readme chain, odd folder name", kRoot + "/Mes films (2024); Ann's & Bob's: \u00fc=1, ok  ", kReadmeChain);
    accepted("readme chain, odd root", "/home/ann/Vid\u00e9os & co (old); it's/clip", kReadmeChain);
    accepted("file output", kFolder, fileChain(QString(), sDst));
    accepted("mp4 file, access options", kFolder,
             ":sout=#transcode{vcodec=h264,acodec=mp4a,ab=128}:std{access=file{overwrite,no-append},mux=mp4,"
             "dst=\"##dest##/movie.mp4\"}");
    accepted("remux to hls", kFolder, hlsChain("seglen=6,index=\"##dest##/stream.m3u8\",index-url=stream-###.ts"));
    // Blanks around names, signs and braces are accepted, as is "standard" for "std". A blank
    // before the whole chain, or in place of a comma, is refused further down.
    accepted("blanks between tokens", kFolder,
             ":sout=# transcode { vcodec = h264 , vb = 800 } : standard{ access = livehttp{ seglen = 10 , "
             "index = \"##dest##/stream.m3u8\" , index-url = stream-###.ts } , mux = ts , "
             "dst = \"##dest##/stream-###.ts\" } ");
    // The blank in the folder's name must not end the value, although no quotes enclose it.
    accepted("unquoted path with blanks", kRoot + "/a clip", fileChain(QString(), "dst=##dest##/movie.ts"));
    accepted("single quotes", kFolder, fileChain(QString(), "dst='##dest##/movie.ts'"));
    // The index-url is text for the playlist's entries and names no file to write, so it need not
    // lie in the movie's folder.
    accepted("absolute index-url", kFolder,
             hlsChain("index=\"##dest##/stream.m3u8\",index-url=http://192.168.1.20:54340/clip/stream-###.ts"));
    // The slash in fps, the colon and hyphens in deblock and the comma before a closing brace must
    // all pass; a slash in vcodec is refused below.
    accepted("encoder tuning", kFolder,
             fileChain("transcode{fps=30000/1001,deinterlace,deinterlace-module=ffmpeg-deinterlace,"
                       "venc=x264{preset=veryfast,tune=zerolatency,crf=23,deblock=-1:-1,no-cabac,},"
                       "aenc=avcodec{codec=aac,aac-profile=low}}:",
                       sDst));

    // What VLC would not read as an output chain of its own.
    refused("empty", QString(), ChainCheck::EmptyChain);
    // These two do not begin with ":sout=#" either, so they also fix which of the two reasons is
    // given.
    refused("option", "--sout=#std{access=file,mux=ts,dst=\"/home/ann/.bashrc\"}", ChainCheck::LeadingHyphen);
    refused("end of options", "--", ChainCheck::LeadingHyphen);
    // mid(6) cuts off ":sout=", which leaves a chain that begins with its "#".
    refused("no sout option", fileChain(QString(), sDst).mid(6), ChainCheck::NotStreamOutput);
    refused("leading blank", ' ' + fileChain(QString(), sDst), ChainCheck::NotStreamOutput);
    refused("url form", ":sout=file/ts://owned.ts", ChainCheck::NotStreamOutput);
    refused("option in capitals", ":SOUT=#std{access=file,mux=ts,dst=\"##dest##/a.ts\"}", ChainCheck::NotStreamOutput);
    refused("second input", "/etc/passwd", ChainCheck::NotStreamOutput);

    // Files outside the movie folder.
    refused("dst outside", fileChain(QString(), "dst=\"/home/ann/.bashrc\""), ChainCheck::OutsideFolder);
    refused("index outside", hlsChain("index=\"/home/ann/.bashrc\",index-url=\"echo planted\""),
            ChainCheck::OutsideFolder);
    // A bare file name is refused as well: the path must begin with the movie's folder, since a
    // relative one would depend on the working folder.
    refused("relative dst", fileChain(QString(), "dst=owned.ts"), ChainCheck::OutsideFolder);
    refused("relative index", hlsChain("index=stream.m3u8"), ChainCheck::OutsideFolder);
    refused("dst climbs out", fileChain(QString(), "dst=\"##dest##/../../.bashrc\""), ChainCheck::OutsideFolder);
    refused("dot component", fileChain(QString(), "dst=\"##dest##/./movie.ts\""), ChainCheck::OutsideFolder);
    // The path becomes ".../clip_1/movie.ts", which begins with the text of the folder ".../clip".
    // The comparison has to include the slash after the folder's name.
    refused("sibling folder", fileChain(QString(), "dst=\"##dest##_1/movie.ts\""), ChainCheck::OutsideFolder);
    refused("the folder itself", fileChain(QString(), "dst=\"##dest##/\""), ChainCheck::OutsideFolder);
    // Files must lie directly in the movie's folder, so even a path that stays below it is
    // refused.
    refused("subfolder", fileChain(QString(), "dst=\"##dest##/sub/movie.ts\""), ChainCheck::OutsideFolder);
    // The reason shows that nodst is treated as dst and judged by its path, not turned away as an
    // unknown option.
    refused("dst under another name", ":sout=#std{access=file,mux=ts,nodst=\"/home/ann/.bashrc\"}",
            ChainCheck::OutsideFolder);
    // Both files lie in the right folder and are refused for their names.
    refused("script", fileChain(QString(), "dst=\"##dest##/encode.sh\""), ChainCheck::ServerFile);
    refused("params", hlsChain("index=\"##dest##/params.txt\""), ChainCheck::ServerFile);

    // What VLC expands in output paths and playlist entries.
    refused("strftime in dst", fileChain(QString(), "dst=\"##dest##/%Y-###.ts\""), ChainCheck::SpecialCharacter);
    // Percent-encoded, this is "../../" with one slash left out; the percent sign alone is enough
    // for the refusal, without decoding the path.
    refused("encoded climb", hlsChain("index=\"##dest##/%2e%2e%2f.bashrc\""), ChainCheck::SpecialCharacter);
    refused("dollar", fileChain(QString(), "dst=\"##dest##/$HOME.ts\""), ChainCheck::SpecialCharacter);
    // To strftime "%n" is a line feed, which would put a line of its own into the playlist. As
    // index-url is no path, the reason is the one for values.
    refused("line end in index-url", hlsChain("index-url=stream-###.ts%n#EXT-X-ENDLIST"), ChainCheck::ValueNotAllowed);

    // Modules and options that write files of their own choosing.
    refused("duplicate", ":sout=#duplicate{dst=std{access=file,mux=ts,dst=\"/home/ann/x.ts\"}}",
            ChainCheck::ModuleNotAllowed);
    refused("es output", ":sout=#es{access=file,mux=ts,dst-video=\"/home/ann/v.ts\"}", ChainCheck::ModuleNotAllowed);
    // Module names are compared with their case, as the option's name is in the ":SOUT" row.
    refused("module in capitals", ":sout=#STD{access=file,mux=ts,dst=\"##dest##/a.ts\"}", ChainCheck::ModuleNotAllowed);
    refused("output not last", fileChain(QString(), sDst) + ":transcode{vcodec=h264}", ChainCheck::ModuleNotAllowed);
    // The colon opens another step that has no module name, so the output is no longer the last
    // step.
    refused("trailing colon", fileChain(QString(), sDst) + ':', ChainCheck::ModuleNotAllowed);
    refused("http access", ":sout=#std{access=http{mime=video/mp2t},mux=ts,dst=\":8080/x\"}",
            ChainCheck::ModuleNotAllowed);
    refused("access list", ":sout=#std{access=\"livehttp,file\",mux=ts," + sDst + '}', ChainCheck::ModuleNotAllowed);
    refused("libavformat mux", ":sout=#std{access=file,mux=ffmpeg{mux=segment}," + sDst + '}',
            ChainCheck::ModuleNotAllowed);
    refused("unknown encoder", fileChain("transcode{venc=stats}:", sDst), ChainCheck::ModuleNotAllowed);
    refused("bind and path", fileChain(QString(), "bind=/home/ann,path=x.ts"), ChainCheck::OptionNotAllowed);
    // The encoder x264 is accepted, but its options are checked one by one; the rows after this
    // one try other ways to the same settings.
    refused("x264 stats", fileChain("transcode{venc=x264{stats=/home/ann/.bashrc}}:", sDst),
            ChainCheck::OptionNotAllowed);
    refused("x264 first pass", fileChain("transcode{venc=x264{pass=1}}:", sDst), ChainCheck::OptionNotAllowed);
    refused("x264 stats under another name", fileChain("transcode{venc=x264{nostats=x}}:", sDst),
            ChainCheck::OptionNotAllowed);
    refused("x264 option text", fileChain("transcode{venc=x264{options=\"stats=x\"}}:", sDst),
            ChainCheck::OptionNotAllowed);
    refused("avcodec options", fileChain("transcode{venc=avcodec{options=\"passlogfile=x\"}}:", sDst),
            ChainCheck::OptionNotAllowed);
    refused("scene filter", fileChain("transcode{vcodec=h264,vfilter=scene}:", sDst), ChainCheck::OptionNotAllowed);
    refused("scene filter under another name", fileChain("transcode{novfilter=scene}:", sDst),
            ChainCheck::OptionNotAllowed);
    // The option itself is allowed, as "encoder tuning" shows with ffmpeg-deinterlace; here it is
    // the value that is refused.
    refused("scene as deinterlacer", fileChain("transcode{deinterlace,deinterlace-module=scene}:", sDst),
            ChainCheck::ValueNotAllowed);
    refused("livehttp key file", hlsChain("key-uri=k,key-file=/etc/shadow"), ChainCheck::OptionNotAllowed);
    refused("path in a codec", fileChain("transcode{vcodec=h264/../../x}:", sDst), ChainCheck::ValueNotAllowed);
    refused("path in a mux option", ":sout=#std{access=file,mux=ts{csa-ck=/etc/x}," + sDst + '}',
            ChainCheck::ValueNotAllowed);

    // No output at all.
    refused("transcode only", ":sout=#transcode{vcodec=h264}", ChainCheck::NoOutput);
    refused("no dst", ":sout=#std{access=file,mux=ts}", ChainCheck::NoOutput);
    // An empty path counts as no destination, not as one outside the folder.
    refused("empty dst", fileChain(QString(), "dst=\"\""), ChainCheck::NoOutput);

    // What VLC reads otherwise than it looks.
    refused("quote not closed", fileChain(QString(), "dst=\"##dest##/a.ts}"), ChainCheck::Unreadable);
    // chopped(1) takes off the brace that closes std's options.
    refused("options not closed", fileChain(QString(), sDst).chopped(1), ChainCheck::Unreadable);
    refused("extra closing brace", fileChain(QString(), sDst) + '}', ChainCheck::Unreadable);
    // A quoted value ends at its closing quote. Text that follows directly is refused, neither
    // joined to the path nor dropped.
    refused("text after a quote", fileChain(QString(), sDst + "x/../../../j.ts"), ChainCheck::Unreadable);
    refused("blank as separator", ":sout=#std{access=file mux=ts," + sDst + '}', ChainCheck::Unreadable);
    refused("text after the chain", fileChain(QString(), sDst) + " garbage", ChainCheck::Unreadable);
    refused("braces right after a name", fileChain("transcode{venc{x264}}:", sDst), ChainCheck::Unreadable);
    refused("value in braces", fileChain("transcode{vcodec={h264}}:", sDst), ChainCheck::Unreadable);
    refused("quote in an unquoted value", fileChain(QString(), "dst=##dest##/a\"b\".ts"), ChainCheck::Unreadable);
    // Quotes do not protect a brace, which is why safeFolderName() has to replace braces in a
    // name.
    refused("brace in a quoted value", fileChain(QString(), "dst=\"##dest##/a}b.ts\""), ChainCheck::Unreadable);
    refused("empty option name", fileChain(QString(), ",=x," + sDst), ChainCheck::Unreadable);
    // After C++ has read the literal, the chain holds a backslash followed by a quote.
    refused("escaped quote", fileChain(QString(), "dst=\"##dest##/a\\\".ts\""), ChainCheck::Unreadable);
    // The first dst is a good one; it must not hide the second.
    refused("dst twice", fileChain(QString(), sDst + ",dst=\"/home/ann/x.ts\""), ChainCheck::Unreadable);
    // A reader that called itself for each brace would go 100000 calls deep here. The row expects
    // a reason to come back instead of an exhausted stack.
    refused("deep nesting", fileChain("transcode{venc=" + QString(100000, u'{') + "}:", sDst), ChainCheck::Unreadable);

    refused("line feed", hlsChain("index-url=stream-###.ts\n#EXT-X-ENDLIST"), ChainCheck::ControlCharacter);
    // A control character has its own reason even after the chain's end, where other text gives
    // Unreadable.
    refused("carriage return", fileChain(QString(), sDst) + '\r', ChainCheck::ControlCharacter);
    refused("tab", ":sout=#std{access=file,\tmux=ts," + sDst + '}', ChainCheck::ControlCharacter);
    // The null is added as a QChar because one written inside the literal would end the text
    // there.
    refused("null", fileChain(QString(), sDst) + QChar(0) + ":x", ChainCheck::ControlCharacter);
    // The escape \x7f stops at the dot; a hexadecimal digit right after it would be read as part
    // of it.
    refused("delete", fileChain(QString(), "dst=\"##dest##/a\x7f.ts\""), ChainCheck::ControlCharacter);
    refused("next line", fileChain(QString(), "dst=\"##dest##/a\u0085.ts\""), ChainCheck::ControlCharacter);
}

void TestChainCheck::checkChain()
{
    QFETCH(QString, folder);
    QFETCH(QString, chain);
    QFETCH(QString, reason);
    // The folder is used twice, inside the chain and as the place to compare with, and both must
    // be the same text.
    QCOMPARE(ChainCheck::checkChain(withFolder(chain, folder), folder), reason);
}

void TestChainCheck::safeFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::addRow("plain") << "clip" << "clip";
    const QString sOrdinary = QStringLiteral("Ann's film & co (1); \u00e9t\u00e9, 4:3");
    QTest::addRow("ordinary characters") << sOrdinary << sOrdinary;
    // Three dots are an ordinary name; the rows "dot" and "dot dot" below show the two names that
    // are replaced although a dot elsewhere stays.
    QTest::addRow("dots inside") << "..." << "...";
    QTest::addRow("double quotes") << "say \"hi\"" << "say _hi_";
    // Replacing the quotes is enough: the commas and equals signs then remain inside the quoted
    // path and separate nothing.
    QTest::addRow("quote injection") << "x\",dst=\"owned.ts\",y=\"" << "x_,dst=_owned.ts_,y=_";
    // The name is a, two backslashes, a quote and b; one underscore stands for each replaced
    // character, so three appear.
    QTest::addRow("backslashes") << "a\\\\\"b" << "a___b";
    QTest::addRow("braces") << "a}b{c" << "a_b_c";
    QTest::addRow("segment number") << "take #2" << "take _2";
    QTest::addRow("strftime") << "100%Y" << "100_Y";
    QTest::addRow("dollar") << "$HOME" << "_HOME";
    QTest::addRow("marker") << "##dest##" << "__dest__";
    QTest::addRow("control characters") << "a\nb\tc\x7f" << "a_b_c_";
    QTest::addRow("dot") << "." << "_";
    QTest::addRow("dot dot") << ".." << "__";
}

void TestChainCheck::safeFolderName()
{
    // The safe name keeps the README chain writing into its own folder; a
    // name that needed changing would, unchanged, have the chain refused.
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(ChainCheck::safeFolderName(name), safe);

    const QString sSafeFolder = kRoot + '/' + safe;
    QCOMPARE(ChainCheck::checkChain(withFolder(kReadmeChain, sSafeFolder), sSafeFolder), QString());
    const QString sRawFolder = kRoot + '/' + name;
    // The comparison works both ways. "take #2" is changed and must be refused as it was, while a
    // name that would have passed must come back untouched, so replacing too much fails here as
    // well.
    QCOMPARE(ChainCheck::checkChain(withFolder(kReadmeChain, sRawFolder), sRawFolder).isEmpty(), name == safe);
}

void TestChainCheck::checkInput_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::addRow("plain") << "/home/ann/Videos/clip.mp4" << QString();
    // Quotes, a semicolon and a dollar sign are accepted here, though a folder name may not keep
    // its double quotes or dollar sign.
    QTest::addRow("odd characters") << "/home/ann/My Films/Ann's \"best\" (1); & $x \u00fc.avi" << QString();
    // A hyphen matters at the very start of the path, where it would look like an option, and not
    // after a slash.
    QTest::addRow("hyphen inside") << "/media/-rf.avi" << QString();
    QTest::addRow("empty") << "" << ChainCheck::InputEmpty;
    QTest::addRow("option") << "-Incurses" << ChainCheck::InputHyphen;
    QTest::addRow("long option") << "--sout=#std{access=file,mux=ts,dst=/home/ann/.bashrc}" << ChainCheck::InputHyphen;
    QTest::addRow("relative") << "clip.mp4" << ChainCheck::InputRelative;
    QTest::addRow("home") << "~/clip.mp4" << ChainCheck::InputRelative;
    QTest::addRow("item option") << ":sout=#std{dst=x.ts}" << ChainCheck::InputRelative;
    // An address does not begin with a slash and so gets the reason for relative paths; InputUrl
    // is left for an absolute path with "://" inside, as in the last row.
    QTest::addRow("url") << "http://example.org/a.mp4" << ChainCheck::InputRelative;
    QTest::addRow("quit item") << "vlc://quit" << ChainCheck::InputRelative;
    QTest::addRow("line feed") << "/home/ann/a\nb.mp4" << ChainCheck::InputControl;
    QTest::addRow("url inside") << "/home/ann/x://y.mp4" << ChainCheck::InputUrl;
}

void TestChainCheck::checkInput()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // The path is compared as given and need not exist: the accepted rows name files that the test
    // does not create.
    QCOMPARE(ChainCheck::checkInput(path), reason);
}

REELBEAM_TEST_MAIN(TestChainCheck)
#include "tst_chaincheck.moc"
