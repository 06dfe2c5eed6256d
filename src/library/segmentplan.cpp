#include "library/segmentplan.h"

#include "core/pathguard.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace {

// A whole movie's playlist is a few hundred kilobytes at most (a 10-hour
// movie in 2-second segments); anything longer is not one.
constexpr qint64 kMaxPlanBytes = 4 * 1024 * 1024;
// More segments than any real movie has (over 50 hours of 2 seconds).
constexpr int kMaxPlanSegments = 100000;

const QString kEndListLine = QStringLiteral("#EXT-X-ENDLIST");
const QString kEntryPrefix = QStringLiteral("#EXTINF:");

} // namespace

void SegmentPlan::append(double dSeconds)
{
    m_durations.append(std::round(dSeconds * 1000) / 1000);
}

SegmentPlan SegmentPlan::fixed(double dDuration, int iSeconds)
{
    SegmentPlan plan;
    if (iSeconds <= 0 || !(dDuration > 0))
        return plan;
    const int iCount = int(std::ceil(dDuration / iSeconds - 1e-6));
    for (int i = 0; i < iCount && i < kMaxPlanSegments; ++i)
        plan.append(qMin<double>(iSeconds, dDuration - double(i) * iSeconds));
    // A remainder below a millisecond is no segment of its own.
    if (!plan.m_durations.isEmpty() && plan.m_durations.constLast() <= 0)
        plan.m_durations.removeLast();
    return plan;
}

SegmentPlan SegmentPlan::fromKeyFrames(const QList<double> &keyFrames, double dDuration, int iTargetSeconds)
{
    SegmentPlan plan;
    if (!(dDuration > 0) || iTargetSeconds <= 0)
        return plan;
    // The muxer measures from the first key frame, and counts the segments
    // it has begun: segment n ends at the first key frame at least
    // n x target after it.
    QList<double> cuts;
    if (!keyFrames.isEmpty()) {
        const double dFirst = keyFrames.constFirst();
        int n = 1;
        for (const double dTime : keyFrames) {
            if (dTime < dDuration && dTime - dFirst >= double(n) * iTargetSeconds - 1e-9) {
                cuts.append(dTime);
                ++n;
            }
        }
    }
    double dStart = 0;
    for (const double dCut : std::as_const(cuts)) {
        if (plan.count() >= kMaxPlanSegments - 1)
            break;
        plan.append(dCut - dStart);
        dStart = dCut;
    }
    plan.append(dDuration - dStart);
    return plan;
}

double SegmentPlan::startOf(int i) const
{
    double dStart = 0;
    for (int j = 0; j < i && j < count(); ++j)
        dStart += m_durations.at(j);
    return dStart;
}

double SegmentPlan::totalSeconds() const
{
    return startOf(count());
}

int SegmentPlan::segmentAt(double dSeconds) const
{
    double dEnd = 0;
    for (int i = 0; i < count(); ++i) {
        dEnd += m_durations.at(i);
        if (dSeconds < dEnd)
            return i;
    }
    return count() - 1;
}

int SegmentPlan::targetDuration() const
{
    double dLongest = 0;
    for (const double dSeconds : m_durations)
        dLongest = qMax(dLongest, dSeconds);
    return int(std::ceil(dLongest));
}

QString SegmentPlan::entryLine(int i) const
{
    return kEntryPrefix + QString::number(duration(i), 'f', 3) + QLatin1Char(',');
}

QString SegmentPlan::segmentName(int i)
{
    return QStringLiteral("stream-%1.ts").arg(i + 1, 3, 10, QLatin1Char('0'));
}

int SegmentPlan::segmentIndex(const QString &sName)
{
    static const QRegularExpression kName(QStringLiteral("\\Astream-([0-9]{3,6})\\.ts\\z"));
    const QRegularExpressionMatch match = kName.match(sName);
    if (!match.hasMatch())
        return -1;
    const int iIndex = match.captured(1).toInt() - 1;
    // "stream-0001.ts" is not a name this system gives; neither is "stream-000.ts".
    return iIndex >= 0 && segmentName(iIndex) == sName ? iIndex : -1;
}

QString SegmentPlan::playlistText() const
{
    if (isEmpty())
        return QString();
    QString sText = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%1\n"
                                   "#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n")
                        .arg(targetDuration());
    for (int i = 0; i < count(); ++i)
        sText += entryLine(i) + QLatin1Char('\n') + segmentName(i) + QLatin1Char('\n');
    return sText + kEndListLine + QLatin1Char('\n');
}

SegmentPlan SegmentPlan::fromPlaylist(const QString &sText)
{
    const QStringList lines = sText.split(QLatin1Char('\n'));
    if (lines.value(0) != QLatin1String("#EXTM3U"))
        return SegmentPlan();
    SegmentPlan plan;
    bool bEnded = false;
    double dPending = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QString &sLine = lines.at(i);
        if (sLine.isEmpty())
            continue;
        if (bEnded)
            return SegmentPlan(); // nothing follows the end
        if (sLine.startsWith(kEntryPrefix)) {
            if (dPending >= 0 || !sLine.endsWith(QLatin1Char(',')))
                return SegmentPlan();
            bool bOk = false;
            dPending = sLine.mid(kEntryPrefix.size(), sLine.size() - kEntryPrefix.size() - 1).toDouble(&bOk);
            if (!bOk || !(dPending > 0) || dPending > 3600)
                return SegmentPlan();
        } else if (sLine == kEndListLine) {
            bEnded = dPending < 0;
            if (!bEnded)
                return SegmentPlan();
        } else if (sLine.startsWith(QLatin1Char('#'))) {
            if (dPending >= 0)
                return SegmentPlan();
        } else {
            // Segment i of the plan, and no other file.
            if (dPending < 0 || sLine != segmentName(plan.count()) || plan.count() >= kMaxPlanSegments)
                return SegmentPlan();
            plan.append(dPending);
            dPending = -1;
        }
    }
    return bEnded ? plan : SegmentPlan();
}

bool SegmentPlan::write(const QString &sFolder) const
{
    if (isEmpty())
        return false;
    QSaveFile file(sFolder + WholePlaylistFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(playlistText().toUtf8());
    return file.commit();
}

SegmentPlan SegmentPlan::read(const QString &sFolder)
{
    // Never blocks: a FIFO or a device of that name is no plan.
    QFile file;
    if (!PathGuard::openRegularFile(&file, sFolder + WholePlaylistFile) || file.size() > kMaxPlanBytes)
        return SegmentPlan();
    return fromPlaylist(QString::fromUtf8(file.read(kMaxPlanBytes)));
}
