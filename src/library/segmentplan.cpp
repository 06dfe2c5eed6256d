#include "library/segmentplan.h"

SegmentPlan SegmentPlan::fixed(double dDuration, int iSeconds)
{
    SegmentPlan plan;
    for (double dStart = 0; iSeconds > 0 && dStart < dDuration; dStart += iSeconds)
        plan.m_durations.append(qMin<double>(iSeconds, dDuration - dStart));
    return plan;
}

SegmentPlan SegmentPlan::fromKeyFrames(const QList<double> &keyFrames, double dDuration, int iTargetSeconds)
{
    Q_UNUSED(keyFrames);
    return fixed(dDuration, iTargetSeconds);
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

QString SegmentPlan::segmentName(int i)
{
    return QStringLiteral("stream-%1.ts").arg(i + 1, 3, 10, QLatin1Char('0'));
}

int SegmentPlan::segmentIndex(const QString &sName)
{
    Q_UNUSED(sName);
    return -1;
}

QString SegmentPlan::playlistText() const
{
    return QString();
}

SegmentPlan SegmentPlan::fromPlaylist(const QString &sText)
{
    Q_UNUSED(sText);
    return SegmentPlan();
}

bool SegmentPlan::write(const QString &sFolder) const
{
    Q_UNUSED(sFolder);
    return false;
}

SegmentPlan SegmentPlan::read(const QString &sFolder)
{
    Q_UNUSED(sFolder);
    return SegmentPlan();
}
