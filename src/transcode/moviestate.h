#ifndef MOVIESTATE_H
#define MOVIESTATE_H

#include <QString>

class CreateHandler;
class Movie;

// Where one movie stands, for the web API and the dialog: its state word,
// how far its transcode has come, its length and segment count, and why it
// failed.
class MovieState
{
public:
    enum class State { Queued, Transcoding, Complete, Failed };

    // pCreator may be null (no transcodes known: nothing is queued).
    MovieState(const Movie &movie, const CreateHandler *pCreator);

    State state() const { return m_state; }
    // "queued", "transcoding", "complete" or "failed".
    QString stateName() const;
    // 0 to 1; 1 for a complete movie.
    double progress() const { return m_dProgress; }
    // Seconds; 0 when not known.
    double duration() const { return m_dDuration; }
    int segments() const { return m_iSegments; }
    // Null unless the transcode failed.
    QString failure() const { return m_sFailure; }

private:
    State m_state;
    double m_dProgress;
    double m_dDuration;
    int m_iSegments;
    QString m_sFailure;
};

#endif // MOVIESTATE_H
