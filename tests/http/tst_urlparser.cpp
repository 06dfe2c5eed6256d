/*
 * Feeds request URLs to the extractors of UrlParser and PhoneRequest and compares what they cut
 * out with the expected text. Each test slot is paired with a slot of the same name ending in
 * _data: Qt Test calls that one first to fill a table, then runs the test slot once per row, where
 * QFETCH reads the columns by name. The rows fix where a capture starts and ends, whether it is
 * percent-decoded, and whether a miss gives null or empty. The slots share only a constant null
 * string, so they can run in any order.
 */
#include "http/urlparser.h"
#include "phone/phonerequest.h"
#include "testenvironment.h"

#include <QStandardPaths>

class TestUrlParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractCommand_data();
    void extractCommand();
    void extractDirFromBrowse_data();
    void extractDirFromBrowse();
    void extractDirFromGetPath_data();
    void extractDirFromGetPath();
    void extractNameFromPlaylist_data();
    void extractNameFromPlaylist();
    void extractTagFromPlaylist_data();
    void extractTagFromPlaylist();
    void extractNameFromDelete_data();
    void extractNameFromDelete();
    void extractValue_data();
    void extractValue();
    void extractSetFromCreate_data();
    void extractSetFromCreate();
};

// A null result (no match) must stay distinguishable from an empty capture.
static const QString kNull;

void TestUrlParser::extractCommand_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("movies") << "/secure?command=movies" << "movies";
    QTest::addRow("ends at &") << "/secure?command=browse&dir=/x" << "browse";
    // At least one word character is needed. With nothing after the = there is no match, hence
    // null, unlike the empty dir and name values further down.
    QTest::addRow("empty word") << "/secure?command=" << kNull;
    // The text is searched undecoded, so %3F is not a question mark and the command is not found.
    QTest::addRow("encoded question mark") << "/secure%3Fcommand=movies" << kNull;
    QTest::addRow("capital SECURE") << "/SECURE?command=movies" << kNull;
    // The accented letter counts as a word character. A class limited to ASCII would stop after
    // "d".
    QTest::addRow("unicode word") << QString::fromUtf8("/secure?command=d\u00e9l&x") << QString::fromUtf8("d\u00e9l");
    // The match is not tied to the start of the URL, and the first dot ends the word.
    QTest::addRow("anywhere in the url") << "/a/b/secure?command=getpath...home..." << "getpath";
}

void TestUrlParser::extractCommand()
{
    // Guards the command word: raw (undecoded), case-sensitive, word characters only.
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const QString actual = UrlParser::extractCommand(url);
    QCOMPARE(actual, expected);
    // QString treats null and empty as equal, so the comparison above passes for either. Only this
    // line tells "no match" from "matched nothing".
    QCOMPARE(actual.isNull(), expected.isNull());
}

void TestUrlParser::extractDirFromBrowse_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("decoded") << "/secure?command=browse&dir=%2Fhome%2Fann%2FMy%20Films" << "/home/ann/My Films";
    // There is no stop at &, so a parameter after dir becomes part of the path. A request has to
    // put dir last.
    QTest::addRow("later parameters kept") << "/secure?command=browse&dir=/media/disk&x=1" << "/media/disk&x=1";
    QTest::addRow("empty") << "/secure?command=browse&dir=" << "";
    QTest::addRow("no dir") << "/secure?command=browse" << kNull;
    // Percent decoding leaves + alone. Turning it into a space, as form decoding does, would break
    // folders with a plus in their name.
    QTest::addRow("plus stays") << "/secure?command=browse&dir=/a+b" << "/a+b";
    // The %0A is a real line feed by the time the match runs, so the capture has to cross line
    // breaks or it would end at /a.
    QTest::addRow("encoded line feed kept") << "/secure?command=browse&dir=/a%0Ab" << "/a\nb";
    QTest::addRow("utf-8") << "/secure?command=browse&dir=/%C3%A9t%C3%A9" << QString::fromUtf8("/\u00e9t\u00e9");
}

void TestUrlParser::extractDirFromBrowse()
{
    // Guards decoding before matching and the greedy capture to the very end.
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const QString actual = PhoneRequest::extractDirFromBrowse(url);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.isNull(), expected.isNull());
}

void TestUrlParser::extractDirFromGetPath_data()
{
    // Looked up at run time, as the folder depends on the user's account and settings.
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("home") << "/secure?command=getpath...home..." << movies;
    QTest::addRow("drives") << "/secure?command=getpath...drives..." << "/media";
    QTest::addRow("both: drives wins") << "/secure?command=getpath...drives......home..." << "/media";
    QTest::addRow("neither") << "/secure?command=getpath" << kNull;
    // Neither /secure nor a command is required: the marker by itself selects the folder.
    QTest::addRow("marker alone") << "...home..." << movies;
    QTest::addRow("case-sensitive") << "/secure?command=getpath...HOME..." << kNull;
}

void TestUrlParser::extractDirFromGetPath()
{
    // Guards the two start folders and which one wins.
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // With no movies folder the home rows would expect an empty path and prove nothing, so that
    // case fails here first.
    QVERIFY(!QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).isEmpty());
    const QString actual = PhoneRequest::extractDirFromGetPath(url);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.isNull(), expected.isNull());
}

void TestUrlParser::extractNameFromPlaylist_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("decoded") << "/My%20Movie/stream.m3u8" << "My Movie";
    // Slashes inside the name are kept, so a caller can get a path of several parts and not just
    // one folder name.
    QTest::addRow("to the last /stream") << "/a/b/stream.m3u8" << "a/b";
    // The only slash already belongs to /stream. None is left to open a name, so the result is
    // null and not empty.
    QTest::addRow("no name") << "/stream.m3u8" << kNull;
    QTest::addRow("with tag") << "/Film/stream.m3u8?tag=a" << "Film";
}

void TestUrlParser::extractNameFromPlaylist()
{
    // Guards the movie name between the first "/" and the last "/stream".
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const QString actual = UrlParser::extractNameFromPlaylist(url);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.isNull(), expected.isNull());
}

void TestUrlParser::extractTagFromPlaylist_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("empty tag") << "/m/stream.m3u8?tag=" << "";
    QTest::addRow("no tag") << "/m/stream.m3u8" << kNull;
    // The playlist name is decoded but the tag is not: %20 stays as three characters.
    QTest::addRow("undecoded") << "/m/stream.m3u8?tag=a%20b" << "a%20b";
    QTest::addRow("after the first tag=") << "/m/stream.m3u8?tag=a&tag=b" << "a&tag=b";
}

void TestUrlParser::extractTagFromPlaylist()
{
    // Guards that the tag is taken raw, to the end of the URL.
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const QString actual = UrlParser::extractTagFromPlaylist(url);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.isNull(), expected.isNull());
}

void TestUrlParser::extractNameFromDelete_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("decoded") << "/secure?command=delete&name=Movie%201" << "Movie 1";
    // Decoding turns %2F into a slash, so the result can climb out of a folder. The extractor
    // hands it on unchanged and does not reject it.
    QTest::addRow("encoded slash") << "/secure?command=delete&name=a%2F..%2F.." << "a/../..";
    QTest::addRow("encoded dots") << "/secure?command=delete&name=%2E%2E" << "..";
    QTest::addRow("empty") << "/secure?command=delete&name=" << "";
    QTest::addRow("missing") << "/secure?command=delete" << kNull;
}

void TestUrlParser::extractNameFromDelete()
{
    // Guards that the name comes decoded, so the caller can check it.
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const QString actual = PhoneRequest::extractNameFromDelete(url);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.isNull(), expected.isNull());
}

void TestUrlParser::extractValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const QString url = "/secure?command=create&vb=800&ab=128";
    QTest::addRow("up to the next &") << "vb" << url << "800";
    // A value counts only when an & closes it. Here ab=128 ends the URL, so the result is null
    // although the key is present.
    QTest::addRow("last value has no &") << "ab" << url << kNull;
    // For vb only digits match: vb=high& is passed over and the search goes on to vb=700&.
    QTest::addRow("digit key skips non-digits") << "vb" << "/s?x&vb=high&vb=700&" << "700";
    QTest::addRow("sout to the first &") << "sout" << "/s?sout=#std{a=b}&x=1&y=2" << "#std{a=b}";
    // The key is not tied to a ? or & before it, so b is found as the tail of vb and yields 5.
    QTest::addRow("end of a longer key") << "b" << "/s?vb=5&" << "5";
    // The shortest match ends at the first &. A greedy one would give a&b=c.
    QTest::addRow("minimal") << "file" << "/s?file=a&b=c&" << "a";
}

void TestUrlParser::extractValue()
{
    // Guards the minimal match and the digit-only keys.
    QFETCH(QString, key);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const QString actual = PhoneRequest::extractValue(key, url);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.isNull(), expected.isNull());
}

using Params = QHash<QString, QString>;

void TestUrlParser::extractSetFromCreate_data()
{
    QTest::addColumn<QString>("url");
    // The type has to match the one in QFETCH. Qt knows a hash of two QStrings as a metatype
    // without a declaration.
    QTest::addColumn<Params>("expected");
    QTest::addRow("decoded pairs, no command")
        << "/secure?command=create&file=%2Fhome%2Fann%2Fa%20b.avi&vb=800&ab=128"
        << Params{{"file", "/home/ann/a b.avi"}, {"vb", "800"}, {"ab", "128"}};
    QTest::addRow("last wins") << "/secure?command=create&vb=1&vb=2" << Params{{"vb", "2"}};
    // The first = splits key from value; later ones belong to the value.
    QTest::addRow("value keeps =") << "/secure?command=create&x=a=b" << Params{{"x", "a=b"}};
    // Splitting at & has to come before decoding. Decoded first, %26 would cut the value to /v/a
    // and leave b.avi as a separate part.
    QTest::addRow("encoded & stays in its value")
        << "/secure?command=create&file=%2Fv%2Fa%26b.avi&sout=x" << Params{{"file", "/v/a&b.avi"}, {"sout", "x"}};
    // The %26 is no separator, so file=a stays inside the command part, which yields no pair.
    QTest::addRow("encoded & in the command part") << "/secure?command=create%26file=a" << Params{};
    // Dropped in turn: =5 has no key, my-key has a hyphen, the gap in && is empty, and novalue has
    // no =.
    QTest::addRow("bad keys ignored") << "/secure?command=create&=5&my-key=1&&novalue" << Params{};
    QTest::addRow("no &") << "/secure?command=create" << Params{};
    // A key with an empty value still makes an entry, unlike a part without any =.
    QTest::addRow("empty value") << "/secure?command=create&sout=" << Params{{"sout", ""}};
    QTest::addRow("value with line feeds") << "/secure?command=create&file=a%0A%0A" << Params{{"file", "a\n\n"}};
    // The = and quotes of the chain arrive encoded, so they cannot disturb the split:
    // %23std%7Bdst%3D becomes #std{dst= only afterwards.
    QTest::addRow("sout chain")
        << "/secure?command=create&sout=%23std%7Bdst%3D%22%23%23dest%23%23%2Fs.ts%22%7D"
        << Params{{"sout", "#std{dst=\"##dest##/s.ts\"}"}};
}

void TestUrlParser::extractSetFromCreate()
{
    // Guards every key and value of a create request, decoded, last one winning.
    QFETCH(QString, url);
    QFETCH(Params, expected);
    // Hash equality ignores order but fails on a missing key, an extra key or a different value.
    QCOMPARE(PhoneRequest::extractSetFromCreate(url), expected);
}

REELBEAM_TEST_MAIN(TestUrlParser)
#include "tst_urlparser.moc"
