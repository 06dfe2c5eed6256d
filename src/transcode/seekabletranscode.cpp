#include "transcode/seekabletranscode.h"

#include <QFileInfo>

bool SeekableTranscode::hasSegment(int i) const
{
    return i >= 0 && i < m_plan.count() && QFileInfo::exists(m_sFolder + QLatin1Char('/') + SegmentPlan::segmentName(i));
}

void SeekableTranscode::want(int i)
{
    Q_UNUSED(i);
}
