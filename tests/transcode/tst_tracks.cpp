/*
 * Runs real transcodes of clips that ffmpeg generates and checks what they leave in the movie's
 * folder. One clip with two tones and subtitles is shared, while init gives each test a new queue
 * over an empty root folder, where create starts a movie. The work goes on in the event loop, so
 * the tests wait for the stage they need: isPlanned for the master playlist and the choice between
 * copy and encode, subtitlesDone for the WebVTT files, waitEnded for the segments. The helpers
 * turn media back into numbers, such as a tone's frequency, a region's brightness or a cue's
 * start, and most of these are compared with a tolerance.
 */
#include "library/masterplaylist.h"
#include "library/moviefiles.h"
#include "library/segmentplan.h"
#include "library/sidecarsubtitles.h"
#include "library/transcodestate.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "toolrun.h"
#include "transcode/transcodequeue.h"
#include "media/mediaprobe.h"
#include "transcode/presets.h"
#include "transcode/seekabletranscode.h"
#include "transcode/transcodesettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

#include <sys/stat.h>

namespace {

// Must stay longer than the last cue, which ends at 27 s.
constexpr int kClipSeconds = 30;
constexpr int kLongSeconds = 240;
// The tones lie far apart against the 2 % tolerance of chosenAudio: 440 Hz allows 8.8 Hz either
// way and 1000 Hz allows 20, so one never passes for the other.
constexpr double kEnglishHz = 440;
constexpr double kFrenchHz = 1000;

// The embedded track's cues, and the sidecar's (with styling that must not
// reach the player as text).
const QByteArray kEnglishSrt = "1\n00:00:02,000 --> 00:00:04,000\nHello\n\n"
                               "2\n00:00:10,500 --> 00:00:12,000\nSecond line\n\n"
                               "3\n00:00:25,000 --> 00:00:27,000\nLast\n";
const QByteArray kFrenchSrt = "1\n00:00:05,000 --> 00:00:07,500\n{\\an8}{\\b1}Bonjour{\\b0}\n\n"
                              "2\n00:00:20,000 --> 00:00:22,000\nAu revoir\n";

// A null result means that the program failed, an empty one that it succeeded and printed nothing.
// makeClip relies on this, because ffmpeg writes the clip to a file and nothing to its output.
QByteArray runTool(const QString &sProgram, const QStringList &arguments)
{
    QByteArray output;
    if (!ToolRun::run(sProgram, arguments, &output))
        return QByteArray();
    return output.isNull() ? QByteArray("") : output;
}

// A clip with two tones, English at 440 Hz and French at 1000 Hz, and an
// English SubRip track; iDefaultAudio: which audio stream (0 or 1) the file
// marks as default. extra: output options (an offset start).
bool makeClip(const QString &sPath, int iSeconds, int iDefaultAudio, const QString &sSrt,
              const QStringList &extra = {})
{
    // The four inputs are mapped in order, which fixes the stream indexes that the tests use: 0
    // picture, 1 English, 2 French, 3 subtitles. With -g 50 at 25 frames a second, key frames are
    // at most 2 s apart, so a copied movie has places to cut. A disposition of "0" clears the
    // default mark.
    QStringList arguments = {"-nostdin", "-v", "error", "-y",
                             "-f", "lavfi", "-i", QString("testsrc2=size=320x180:rate=25:duration=%1").arg(iSeconds),
                             "-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(kEnglishHz).arg(iSeconds),
                             "-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(kFrenchHz).arg(iSeconds),
                             "-i", sSrt,
                             "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                             "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-c:a", "aac", "-c:s", "srt",
                             "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre",
                             "-metadata:s:s:0", "language=eng",
                             "-disposition:a:0", iDefaultAudio == 0 ? "default" : "0",
                             "-disposition:a:1", iDefaultAudio == 1 ? "default" : "0",
                             "-disposition:s:0", "0"};
    // ffmpeg applies output options to the next output file named, so the extra ones have to come
    // before the path.
    arguments << extra << sPath;
    return !runTool("ffmpeg", arguments).isNull();
}

// A PGS (Blu-ray picture subtitle) file: one white box of w x h at x, y on
// a 320 x 180 canvas, shown from 2 s to 5 s. ffmpeg cannot make picture
// subtitles from text, so its segments are written here.
QByteArray pgsFile(int x, int y, int w, int h)
{
    // Appends the low iBytes bytes of a number, highest byte first: 320 in two bytes becomes 01
    // 40.
    const auto be = [](QByteArray *pOut, quint32 iValue, int iBytes) {
        for (int i = iBytes - 1; i >= 0; --i)
            pOut->append(char((iValue >> (8 * i)) & 0xff));
    };
    // Each segment has a 13-byte header: "PG", the presentation time, a decoding time left at 0,
    // the type, and the body's size. The size has two bytes, so a body must stay below 65536
    // bytes.
    const auto segment = [&be](int iType, quint32 iPts, const QByteArray &body) {
        QByteArray out = "PG";
        be(&out, iPts, 4);
        be(&out, 0, 4);
        be(&out, iType, 1);
        be(&out, body.size(), 2);
        return out + body;
    };
    // Builds one display set. The one that shows the box carries composition, window, palette,
    // object and end; the one that hides it has a composition with no objects, which clears the
    // screen, and needs neither palette nor object.
    const auto display = [&](quint32 iPts, bool bShow) {
        QByteArray composition;
        be(&composition, 320, 2);
        be(&composition, 180, 2);
        be(&composition, 0x10, 1);
        // The composition number goes up with each display set.
        be(&composition, bShow ? 1 : 2, 2);
        be(&composition, bShow ? 0x80 : 0x00, 1); // epoch start, or normal
        be(&composition, 0, 2); // no palette update, palette 0
        be(&composition, bShow ? 1 : 0, 1);
        if (bShow) {
            be(&composition, 0, 4); // object 0 in window 0, not cropped
            be(&composition, x, 2);
            be(&composition, y, 2);
        }
        QByteArray window;
        be(&window, 1, 2); // one window, id 0
        be(&window, x, 2);
        be(&window, y, 2);
        be(&window, w, 2);
        be(&window, h, 2);
        QByteArray out = segment(0x16, iPts, composition) + segment(0x17, iPts, window);
        if (bShow) {
            // Colour 1: white, opaque.
            out += segment(0x14, iPts, QByteArray::fromHex("0000" "01eb8080ff"));
            // Each line is coded by itself in six bytes. For w = 100 they are 00 c0 64 01 00 00: a
            // run of 100 pixels in colour 1, then the end of the line. The run length has 14 bits,
            // so w must be below 16384.
            QByteArray rle;
            for (int i = 0; i < h; ++i) {
                rle.append('\0');
                be(&rle, 0xc000 | w, 2); // a run of w pixels of colour 1, then the line's end
                rle.append('\1').append('\0').append('\0');
            }
            QByteArray object;
            be(&object, 0, 2);
            be(&object, 0, 1);
            be(&object, 0xc0, 1); // first and last part
            // This length also covers the four bytes of width and height that follow it. A box 40
            // lines high has 40 x 6 = 240 bytes of runs, so 244 is written.
            be(&object, rle.size() + 4, 3);
            be(&object, w, 2);
            be(&object, h, 2);
            out += segment(0x15, iPts, object + rle);
        }
        // The end segment has no body; it closes the display set.
        return out + segment(0x80, iPts, QByteArray());
    };
    // The times are ticks of a 90 kHz clock, so 2 s is 180000 and 5 s is 450000.
    return display(2 * 90000, true) + display(5 * 90000, false);
}

// The mean luma of a region of the movie's picture at a time.
double meanLuma(const QString &sInput, double dSeconds, const QString &sCrop)
{
    // Takes a single frame, cuts it to sCrop (width:height:x:y) and asks for gray, so the output
    // is one byte for each pixel.
    const QByteArray gray = runTool("ffmpeg", {"-nostdin", "-v", "error", "-ss", QString::number(dSeconds), "-i", sInput,
                                               "-frames:v", "1", "-vf", "crop=" + sCrop, "-pix_fmt", "gray", "-f",
                                               "rawvideo", "-"});
    // -1 lies outside the range of 0 to 255, so a caller can tell a failed decode from a black
    // picture.
    if (gray.isEmpty())
        return -1;
    double dSum = 0;
    // char may be signed; without the cast a bright pixel of 235 would count as -21.
    for (const char c : gray)
        dSum += quint8(c);
    return dSum / gray.size();
}

// Mono 16-bit samples at 48 kHz of an input's stream, as ffmpeg decodes it.
QByteArray decodeAudio(const QString &sInput, const QString &sMap, double dSeconds)
{
    // The time given is an upper limit: a shorter stream simply yields fewer samples, which
    // audioSeconds makes use of.
    return runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", sInput, "-map", sMap, "-t", QString::number(dSeconds),
                              "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
}

// The tone's frequency, from the zero crossings of the samples (past the
// first tenth of a second, which an encoder's start may blur).
double dominantHz(const QByteArray &pcm)
{
    const auto *pSamples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype iCount = pcm.size() / 2;
    const qsizetype iFirst = 4800;
    // Less than 1.1 s of sound, a failed decode included, gives 0 Hz, which matches neither tone.
    if (iCount <= iFirst + 48000)
        return 0;
    int iCrossings = 0;
    for (qsizetype i = iFirst + 1; i < iCount; ++i) {
        if ((pSamples[i - 1] < 0) != (pSamples[i] < 0))
            ++iCrossings;
    }
    // A tone crosses zero twice in each period. 20 s of sound leave 19.9 s after the skipped
    // start, where 1000 Hz makes about 39800 crossings: 39800 / 2 / 19.9 = 1000.
    return iCrossings / 2.0 / (double(iCount - iFirst) / 48000);
}

// The limit of 10000 s is far above the longest clip, so the whole stream is decoded and its
// length follows from two bytes a sample at 48 kHz. A failed decode counts as 0 s.
double audioSeconds(const QString &sInput, const QString &sMap)
{
    return decodeAudio(sInput, sMap, 10000).size() / 2.0 / 48000;
}

// A WebVTT file's cues as "start-end text" with times in seconds.
QList<QPair<double, QString>> cueStarts(const QByteArray &webVtt)
{
    QList<QPair<double, QString>> cues;
    // WebVTT allows a time without hours. The first group then captures nothing and toInt makes it
    // 0, so 00:10.500 reads as 10.5 s.
    static const QRegularExpression timing(QStringLiteral("^(?:(\\d+):)?(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) --> "));
    const QStringList lines = QString::fromUtf8(webVtt).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = timing.match(lines.at(i));
        if (!match.hasMatch())
            continue;
        const double dStart = match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60
            + match.captured(3).toInt() + match.captured(4).toInt() / 1000.0;
        // Keeps only the first line of a cue's text. value() gives an empty string where a timing
        // line is the last line, while at() would be out of range.
        cues.append({dStart, lines.value(i + 1)});
    }
    return cues;
}

} // namespace

// A web movie's tracks: each audio and subtitle stream of the input is
// listed; text subtitles (embedded and beside the file) become one WebVTT
// file each, made once, whose cues are movie times; the master playlist
// offers them; the chosen audio stream is the movie's.
class TestTracks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void probeListsStreams();
    void subtitleTracksOffered();
    void cuesAreMovieTimes();
    void chosenAudio_data();
    void chosenAudio();
    void subtitlesMadeOnce();
    void pictureSubtitleBurntIn();
    void badStreamChoice_data();
    void badStreamChoice();

private:
    // The stream arguments are indexes in the input file, not positions among the audio or
    // subtitle streams. -1 leaves the audio to the file's default mark, or burns nothing in.
    SeekableTranscode *create(const QString &sFile, const QString &sPreset, int iAudio = -1, int iBurn = -1);
    bool waitEnded(SeekableTranscode *pSeekable, int iTimeoutMs);

    QTemporaryDir m_clips;
    QString m_sClip;
    // Declared before the queue, so that it is destroyed after it: the queue works in this folder.
    std::unique_ptr<QTemporaryDir> m_pRoot;
    std::unique_ptr<TranscodeQueue> m_pHandler;
};

void TestTracks::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg") && TestEnvironment::hasProgram("ffprobe"), "ffmpeg");
    QVERIFY(m_clips.isValid());
    QVERIFY(TestFiles::write(m_clips.filePath("en.srt"), kEnglishSrt));
    m_sClip = m_clips.filePath("clip.mkv");
    QVERIFY(makeClip(m_sClip, kClipSeconds, 0, m_clips.filePath("en.srt")));
    // Found by its name, which is the clip's base name plus a language. The file en.srt lies in
    // the same folder but does not share that base name, so it must not be offered.
    QVERIFY(TestFiles::write(m_clips.filePath("clip.fr.srt"), kFrenchSrt));
}

// Qt Test calls this before each test and also before each data row, so no row can find a movie
// that an earlier one made.
void TestTracks::init()
{
    m_pRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pRoot->isValid());
    TranscodeSettings settings;
    settings.sRootFolder = m_pRoot->path();
    settings.iMinFreeMB = 1;
    m_pHandler = std::make_unique<TranscodeQueue>(settings);
}

void TestTracks::cleanup()
{
    // The queue goes first, while the folder that it works in still exists.
    m_pHandler.reset();
    m_pRoot.reset();
}

// Returns null only when the queue refuses or does not know the movie. A wrong stream number is
// not noticed here: it shows later as the movie's failure, which badStreamChoice relies on.
SeekableTranscode *TestTracks::create(const QString &sFile, const QString &sPreset, int iAudio, int iBurn)
{
    const CreateResult result = m_pHandler->createFromPreset(sFile, sPreset, iAudio, iBurn);
    if (!result.isStarted()) {
        qWarning() << "create refused:" << result.reason();
        return nullptr;
    }
    return m_pHandler->seekable(result.folderPath());
}

// The wait runs the event loop, in which the transcode may be deleted; the QPointer then turns
// null and that counts as ended. Callers must therefore not use their own pointer afterwards,
// which is why they fetch folder() first and read the results from disk. True says nothing about
// success.
bool TestTracks::waitEnded(SeekableTranscode *pSeekable, int iTimeoutMs)
{
    QPointer<SeekableTranscode> guard(pSeekable);
    return QTest::qWaitFor([&guard] { return guard.isNull() || guard->hasEnded(); }, iTimeoutMs);
}

void TestTracks::probeListsStreams()
{
    const MediaProbe::Info info = MediaProbe::probe(m_sClip);
    QCOMPARE(info.sVideoCodec, QString("h264"));
    QCOMPARE(info.audio.size(), 2);
    const MediaProbe::Info::Track english = info.audio.at(0);
    const MediaProbe::Info::Track french = info.audio.at(1);
    QCOMPARE(english.iIndex, 1);
    QCOMPARE(english.sCodec, QString("aac"));
    QCOMPARE(english.sLanguage, QString("eng"));
    QCOMPARE(english.iChannels, 1);
    QVERIFY(english.bDefault);
    QCOMPARE(french.iIndex, 2);
    QCOMPARE(french.sLanguage, QString("fre"));
    QVERIFY(!french.bDefault);
    // The result is the stream's index in the file, not its position in info.audio, where the
    // English track is at 0.
    QCOMPARE(MediaProbe::defaultAudio(info), 1);
    QCOMPARE(info.subtitles.size(), 1);
    QCOMPARE(info.subtitles.at(0).iIndex, 3);
    QCOMPARE(info.subtitles.at(0).sCodec, QString("subrip"));
    QCOMPARE(info.subtitles.at(0).sLanguage, QString("eng"));
    QVERIFY(!info.subtitles.at(0).bImage);
    // The second argument names the audio stream to copy, here the French one.
    QVERIFY(MediaProbe::canCopy(info) && MediaProbe::canCopy(info, 2));
    // A subtitle stream or a stream the file lacks is no audio to copy.
    QVERIFY(!MediaProbe::canCopy(info, 3));
    QVERIFY(!MediaProbe::canCopy(info, 9));

    // The sidecar's language comes from its file name and stays "fr", while the embedded French
    // audio carries the three-letter tag "fre".
    const QList<SidecarSubtitles::Sidecar> sidecars = SidecarSubtitles::find(m_sClip);
    QCOMPARE(sidecars.size(), 1);
    QCOMPARE(sidecars.at(0).sPath, m_clips.filePath("clip.fr.srt"));
    QCOMPARE(sidecars.at(0).sLanguage, QString("fr"));
    QCOMPARE(sidecars.at(0).sFormat, QString("srt"));
}

void TestTracks::subtitleTracksOffered()
{
    SeekableTranscode *pSeekable = create(m_sClip, "phone");
    QVERIFY(pSeekable);
    // Connected before the first wait, so that the signal cannot pass unseen; further down it must
    // have come exactly once.
    QSignalSpy ready(pSeekable, &SeekableTranscode::subtitlesReady);
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->isPlanned(), 30000);
    const QString sFolder = pSeekable->folder();
    // Written with the plan, before any subtitle is made.
    const Presets::Preset phone = Presets::find("phone");
    const QByteArray master = TestFiles::read(MovieFiles::path(sFolder, MovieFiles::Master));
    // The embedded track comes first and the sidecar second, which gives them the numbers 0 and 1
    // in their file names. The tag "eng" appears as "en", and the bandwidth is the preset's video
    // and audio rates added and turned from kilobits into bits.
    QCOMPARE(master,
             QString("#EXTM3U\n#EXT-X-VERSION:3\n"
                     "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=NO,"
                     "AUTOSELECT=YES,FORCED=NO,URI=\"subs-0.m3u8\"\n"
                     "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"French (clip.fr.srt)\",LANGUAGE=\"fr\","
                     "DEFAULT=NO,AUTOSELECT=YES,FORCED=NO,URI=\"subs-1.m3u8\"\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=%1,RESOLUTION=320x180,SUBTITLES=\"subs\"\n"
                     "stream.m3u8\n")
                 .arg((phone.iVideoKbps + phone.iAudioKbps) * 1000)
                 .toUtf8());
    qInfo("master.m3u8:\n%s", master.constData());
    QCOMPARE(TestFiles::read(sFolder + "/subs-0.m3u8"),
             MasterPlaylist::subtitlePlaylist(0, TranscodeState::duration(sFolder)).toUtf8());
    QVERIFY(TestFiles::read(sFolder + "/subtitles.json").contains("\"name\":\"French (clip.fr.srt)\""));

    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->subtitlesDone(), 60000);
    QCOMPARE(ready.size(), 1);
    const QByteArray english = TestFiles::read(sFolder + "/subs-0.vtt");
    const QByteArray french = TestFiles::read(sFolder + "/subs-1.vtt");
    qInfo("subs-0.vtt:\n%s", english.left(200).constData());
    for (const QByteArray &webVtt : {english, french}) {
        // The map line ties cue time 0 to MPEG-TS time 0, so the cues fit only while the segments
        // count from 0 as well. cuesAreMovieTimes checks that side.
        QVERIFY2(webVtt.startsWith("WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n\n"), webVtt.left(100));
        // Styling is plain text: no override block reaches the player.
        QVERIFY(!webVtt.contains("{\\"));
    }
    // The cues at their times (the container may move them by a few
    // milliseconds of audio priming).
    const QList<QPair<double, QString>> englishCues = cueStarts(english);
    const QList<QPair<double, QString>> expected = {{2.0, "Hello"}, {10.5, "Second line"}, {25.0, "Last"}};
    QCOMPARE(englishCues.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY2(std::abs(englishCues.at(i).first - expected.at(i).first) < 0.05,
                 qPrintable(QString::number(englishCues.at(i).first)));
        QCOMPARE(englishCues.at(i).second, expected.at(i).second);
    }
    const QList<QPair<double, QString>> frenchCues = cueStarts(french);
    QCOMPARE(frenchCues.size(), 2);
    // Compared without the tolerance used above, since the sidecar's times never went through the
    // clip's container.
    QCOMPARE(frenchCues.at(0).first, 5.0);
    QVERIFY2(frenchCues.at(0).second.contains("Bonjour"), qPrintable(frenchCues.at(0).second));
    QCOMPARE(frenchCues.at(1).first, 20.0);
    QVERIFY(waitEnded(pSeekable, 120000));
    // Once everything has ended, no temporary file may be left, hidden ones included.
    QCOMPARE(QDir(sFolder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(TranscodeState::failure(sFolder), QString());
}

void TestTracks::cuesAreMovieTimes()
{
    // An input whose times start at 7 s: its segments and its cues both
    // count from the movie's start.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sClip = dir.filePath("late.mkv");
    // The offset moves every stream by 7 s, so the first cue stands at 9 s in the file and must
    // still come out at 2 s.
    QVERIFY(makeClip(sClip, 12, 0, m_clips.filePath("en.srt"), {"-output_ts_offset", "7"}));
    SeekableTranscode *pSeekable = create(sClip, "phone");
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->isPlanned(), 30000);
    QVERIFY(waitEnded(pSeekable, 120000));
    const QList<QPair<double, QString>> cues = cueStarts(TestFiles::read(sFolder + "/subs-0.vtt"));
    // Only two cues are required, because the third one, at 25 s, lies past the 12 s of picture.
    QVERIFY(cues.size() >= 2);
    QVERIFY2(std::abs(cues.at(0).first - 2.0) < 0.05, qPrintable(QString::number(cues.at(0).first)));
    QVERIFY2(std::abs(cues.at(1).first - 10.5) < 0.05, qPrintable(QString::number(cues.at(1).first)));
    // ffprobe prints one packet a line and may end it with a comma, hence the second split. The
    // first packet has to be near 0 s, not near the input's 7 s.
    const QList<QByteArray> pts = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "packet=pts_time", "-of", "csv=p=0",
                                                      MovieFiles::path(sFolder, MovieFiles::segment(0))})
                                      .trimmed()
                                      .split('\n');
    QVERIFY2(std::abs(pts.value(0).split(',').value(0).toDouble()) < 0.1, pts.value(0));
}

void TestTracks::chosenAudio_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("defaultAudio");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("expectedMap");
    QTest::addColumn<double>("expectedHz");
    QTest::addColumn<bool>("copies");
    // The chosen value 2 is the French stream's index in the file. expectedMap names the same
    // stream for ffmpeg, so that the input can be decoded for comparison.
    QTest::newRow("second chosen, encoded") << "phone" << 0 << 2 << "0:2" << kFrenchHz << false;
    QTest::newRow("second chosen, copied") << "original" << 0 << 2 << "0:2" << kFrenchHz << true;
    // Here the file marks its second audio stream as default, so taking simply the first one would
    // fail this row.
    QTest::newRow("no choice: the default-marked second") << "phone" << 1 << -1 << "0:2" << kFrenchHz << false;
    QTest::newRow("no choice: the default-marked first") << "original" << 0 << -1 << "0:1" << kEnglishHz << true;
}

void TestTracks::chosenAudio()
{
    QFETCH(QString, preset);
    QFETCH(int, defaultAudio);
    QFETCH(int, chosen);
    QFETCH(QString, expectedMap);
    QFETCH(double, expectedHz);
    QFETCH(bool, copies);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString sClip = m_sClip;
    // The shared clip marks its first audio stream as default, so only a row that wants the other
    // mark has to make its own clip.
    if (defaultAudio != 0) {
        sClip = dir.filePath("clip.mkv");
        QVERIFY(makeClip(sClip, kClipSeconds, defaultAudio, m_clips.filePath("en.srt")));
    }
    SeekableTranscode *pSeekable = create(sClip, preset, chosen);
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->isPlanned(), 30000);
    // Whether a movie is copied or encoded is read only after the plan is there.
    QCOMPARE(pSeekable->copies(), copies);
    QVERIFY(waitEnded(pSeekable, 120000));
    QCOMPARE(TranscodeState::failure(sFolder), QString());
    // Stored only when chosen.
    QCOMPARE(TestFiles::read(MovieFiles::path(sFolder, MovieFiles::Params)).contains("\"audio\""), chosen >= 0);

    const QString sMovie = MovieFiles::path(sFolder, MovieFiles::Playlist);
    // The movie holds a single audio stream, so it is 0:a:0 whichever input stream was chosen.
    const QByteArray movie = decodeAudio(sMovie, "0:a:0", 20);
    const QByteArray input = decodeAudio(sClip, expectedMap, 20);
    const double dMovieHz = dominantHz(movie);
    QVERIFY2(std::abs(dMovieHz - expectedHz) < expectedHz * 0.02,
             qPrintable(QString("movie %1 Hz, input %2 Hz").arg(dMovieHz).arg(dominantHz(input))));
    // Checks the test's own input: if the map pointed at the wrong tone, a match of the movie
    // would prove nothing.
    QVERIFY(std::abs(dominantHz(input) - expectedHz) < expectedHz * 0.02);
    // As long as the chosen stream, within a segment's worth of sound.
    const double dMovieSeconds = audioSeconds(sMovie, "0:a:0");
    const double dInputSeconds = audioSeconds(sClip, expectedMap);
    QVERIFY2(std::abs(dMovieSeconds - dInputSeconds) < 0.2,
             qPrintable(QString("%1 s of %2 s").arg(dMovieSeconds).arg(dInputSeconds)));
    // One audio stream in the movie.
    const QJsonArray streams = QJsonDocument::fromJson(
                                   runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "json",
                                                       MovieFiles::path(sFolder, MovieFiles::segment(1))}))
                                   .object()
                                   .value("streams")
                                   .toArray();
    // Exactly two streams: a second audio or a subtitle stream carried into the segment would fail
    // here.
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(0).toObject().value("codec_type").toString() + ","
                 + streams.at(1).toObject().value("codec_type").toString(),
             QString("video,audio"));
}

void TestTracks::subtitlesMadeOnce()
{
    // Long enough that the encoder is still at work when it is moved.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sClip = dir.filePath("long.mkv");
    QVERIFY(makeClip(sClip, kLongSeconds, 0, m_clips.filePath("en.srt")));
    SeekableTranscode *pSeekable = create(sClip, "phone");
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->subtitlesDone(), 60000);
    const QString sWebVtt = sFolder + "/subs-0.vtt";
    const QByteArray before = TestFiles::read(sWebVtt);
    // Equal contents would not reveal a file that was made again with the same bytes. The inode
    // changes when a new file is renamed over the old one, and the modification time when it is
    // rewritten in place.
    struct stat first {};
    QCOMPARE(::stat(QFile::encodeName(sWebVtt).constData(), &first), 0);
    // If the encoder had already ended, the seek below would move nothing and the test would pass
    // without testing.
    QVERIFY(!pSeekable->hasEnded());
    // A seek far ahead moves the encoder, and then it goes back for the rest.
    const int iFar = pSeekable->plan().count() - 3;
    pSeekable->want(iFar);
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->hasSegment(iFar), 30000);
    QVERIFY(waitEnded(pSeekable, 240000));
    struct stat last {};
    QCOMPARE(::stat(QFile::encodeName(sWebVtt).constData(), &last), 0);
    QCOMPARE(TestFiles::read(sWebVtt), before);
    QCOMPARE(last.st_ino, first.st_ino);
    QCOMPARE(last.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    // All three cues were there at the first reading, so the file that stayed unchanged was a
    // whole one.
    QCOMPARE(cueStarts(before).size(), 3);
}

void TestTracks::pictureSubtitleBurntIn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sSup = dir.filePath("box.sup");
    // The box covers x 110 to 210 and y 120 to 160, inside the 320 x 180 picture. The crop
    // 100:40:110:120 below is the same rectangle with its size first and must change with it.
    QVERIFY(TestFiles::write(sSup, pgsFile(110, 120, 100, 40)));
    const QString sClip = dir.filePath("pictures.mkv");
    // The clip's four streams are mapped first, so the picture subtitle becomes stream 4, the
    // number passed to create below.
    QVERIFY(!runTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", m_sClip, "-i", sSup, "-map", "0", "-map", "1",
                                "-c", "copy", sClip})
                 .isNull());
    const MediaProbe::Info info = MediaProbe::probe(sClip);
    QCOMPARE(info.subtitles.size(), 2);
    QCOMPARE(info.subtitles.at(1).iIndex, 4);
    QCOMPARE(info.subtitles.at(1).sCodec, QString("hdmv_pgs_subtitle"));
    QVERIFY(info.subtitles.at(1).bImage);
    QVERIFY(!info.subtitles.at(0).bImage);
    // The file would be copied as it is: burn-in makes it an encode.
    QVERIFY(MediaProbe::canCopy(info));
    SeekableTranscode *pSeekable = create(sClip, "original", -1, 4);
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->isPlanned(), 30000);
    QVERIFY(!pSeekable->copies());
    QVERIFY(waitEnded(pSeekable, 120000));
    QCOMPARE(TranscodeState::failure(sFolder), QString());
    QVERIFY(TestFiles::read(MovieFiles::path(sFolder, MovieFiles::Params)).contains("\"burnSubtitle\": \"4\""));
    // Never converted: only the text track is offered.
    QCOMPARE(QDir(sFolder).entryList({"subs-*"}, QDir::Files), QStringList({"subs-0.m3u8", "subs-0.vtt"}));
    // The box is in the picture while it is shown, and only then. The mux
    // above starts each input at 0, so the box is shown from 0 to 3 s.
    const QString sMovie = MovieFiles::path(sFolder, MovieFiles::Playlist);
    const double dShown = meanLuma(sMovie, 1.5, "100:40:110:120");
    const double dGone = meanLuma(sMovie, 7, "100:40:110:120");
    // 1.5 s lies inside the time the box is shown and 7 s after it. The check for dGone >= 0 is
    // needed because meanLuma returns -1 on failure, which would otherwise pass as a dark picture.
    QVERIFY2(dShown > 245 && dGone >= 0 && dGone < 200, qPrintable(QString("%1 then %2").arg(dShown).arg(dGone)));
}

void TestTracks::badStreamChoice_data()
{
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("burn");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such stream") << 7 << -1 << "The input has no audio stream 7";
    QTest::newRow("subtitle as audio") << 3 << -1 << "The input has no audio stream 3";
    QTest::newRow("video as audio") << 0 << -1 << "The input has no audio stream 0";
    // Stream 3 exists and is a subtitle, but a text one; only picture subtitles can be burnt in.
    QTest::newRow("text subtitle burnt in") << -1 << 3 << "The input has no picture subtitle stream 3";
    QTest::newRow("audio burnt in") << -1 << 1 << "The input has no picture subtitle stream 1";
}

void TestTracks::badStreamChoice()
{
    QFETCH(int, audio);
    QFETCH(int, burn);
    QFETCH(QString, reason);
    SeekableTranscode *pSeekable = create(m_sClip, "phone", audio, burn);
    // The movie is created even though the choice is wrong; the reason turns up in its folder once
    // it has ended.
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    QSignalSpy ready(pSeekable, &SeekableTranscode::subtitlesReady);
    QVERIFY(waitEnded(pSeekable, 30000));
    QCOMPARE(TranscodeState::failure(sFolder), reason);
    // The signal comes once for a failed movie too, so whoever waits for the subtitles is not left
    // waiting.
    QCOMPARE(ready.size(), 1);
    // Nothing of the movie was made.
    QCOMPARE(QDir(sFolder).entryList({"*.ts", "*.vtt", "*.m3u8", "*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
}

REELBEAM_TEST_MAIN(TestTracks)

#include "tst_tracks.moc"
