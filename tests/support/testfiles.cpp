/*
 * Reads, writes and lists files for tests, and supplies a fixed stream output chain as sample
 * input.
 */
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

QByteArray TestFiles::read(const QString &sPath)
{
    QFile file(sPath);
    // The marker keeps a missing file distinct from an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool TestFiles::write(const QString &sPath, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(sPath).path());
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList TestFiles::tree(const QString &sFolder)
{
    QStringList paths;
    QDirIterator it(sFolder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // With the folder "/tmp/a", "/tmp/a/b/c" becomes "b/c". The folder must be given without a
    // trailing slash, since one separator is cut along with it.
    while (it.hasNext())
        paths << it.next().mid(sFolder.size() + 1);
    paths.sort();
    return paths;
}

QString TestFiles::clientChain()
{
    // The "##dest##" marks are returned as they stand; nothing here fills them in.
    return QStringLiteral(
        ":sout=#transcode{width=320,canvas-aspect=4:3,fps=25,vcodec=h264,vb=600,venc=x264{aud,profile=baseline,"
        "level=30,keyint=30,bframes=0,ref=1,nocabac},acodec=mp4a,ab=96,samplerate=44100,channels=2,deinterlace,"
        "audio-sync}:std{access=livehttp{seglen=10,delsegs=false,numsegs=0,index=\"##dest##/stream.m3u8\","
        "index-url=stream-###.ts},mux=ts{use-key-frames},dst=\"##dest##/stream-###.ts\"}");
}
