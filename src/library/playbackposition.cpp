#include "library/playbackposition.h"

PlaybackPosition PlaybackPosition::read(const QString &sFolder)
{
    Q_UNUSED(sFolder);
    return PlaybackPosition();
}

bool PlaybackPosition::write(const QString &sFolder) const
{
    Q_UNUSED(sFolder);
    return false;
}
