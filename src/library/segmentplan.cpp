#include "library/segmentplan.h"

#include "core/pathguard.h"
#include "core/wholefile.h"

#include <QFile>

#include <cmath>

namespace {

// A whole movie's playlist is a few hundred kilobytes at most (a 10-hour
// movie in 2-second segments); anything longer is not one.
constexpr qint64 kMaxPlanBytes = 4 * 1024 * 1024;
// More segments than any real movie has (over 50 hours of 2 seconds).
constexpr int kMaxPlanSegments = 100000;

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
    return HlsPlaylist::entry(duration(i), HlsPlaylist::MilliDecimals);
}

HlsPlaylist SegmentPlan::playlist(int iCount, bool bVod) const
{
    HlsPlaylist playlist = HlsPlaylist::media(targetDuration(), bVod);
    const int iListed = qBound(0, iCount, count());
    for (int i = 0; i < iListed; ++i)
        playlist.segments.append({duration(i), MovieFiles::segment(i)});
    playlist.bEnded = iListed == count();
    return playlist;
}

QString SegmentPlan::playlistText() const
{
    return isEmpty() ? QString() : playlist(count(), true).text();
}

SegmentPlan SegmentPlan::fromPlaylist(const QString &sText)
{
    HlsPlaylist playlist;
    if (!HlsPlaylist::parse(sText, &playlist) || !playlist.bEnded || playlist.segments.size() > kMaxPlanSegments)
        return SegmentPlan();
    SegmentPlan plan;
    for (const HlsPlaylist::Segment &segment : std::as_const(playlist.segments)) {
        // Segment i of the plan, and no other file.
        if (segment.sUri != MovieFiles::segment(plan.count()))
            return SegmentPlan();
        plan.append(segment.dSeconds);
    }
    return plan;
}

bool SegmentPlan::write(const QString &sFolder) const
{
    if (isEmpty())
        return false;
    return WholeFile::write(MovieFiles::path(sFolder, MovieFiles::WholePlaylist), playlistText().toUtf8());
}

SegmentPlan SegmentPlan::read(const QString &sFolder)
{
    // Never blocks: a FIFO or a device of that name is no plan.
    QFile file;
    if (!PathGuard::openRegularFile(&file, MovieFiles::path(sFolder, MovieFiles::WholePlaylist)) || file.size() > kMaxPlanBytes)
        return SegmentPlan();
    return fromPlaylist(QString::fromUtf8(file.read(kMaxPlanBytes)));
}
