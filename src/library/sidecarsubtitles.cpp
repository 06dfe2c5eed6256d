#include "library/sidecarsubtitles.h"

QList<SidecarSubtitles::Sidecar> SidecarSubtitles::find(const QString &sVideoPath)
{
    Q_UNUSED(sVideoPath)
    return {};
}
