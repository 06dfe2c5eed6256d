#ifndef AVINPUT_H
#define AVINPUT_H

#include <QDeadlineTimer>
#include <QString>

#include <cstdint>

struct AVFormatContext;
struct AVIOContext;

// A media file opened by libavformat under the local-only rules: the file is
// opened here, without blocking, and kept only when it is a regular file
// (never a FIFO, device or folder, which could block or never end);
// libavformat reads it through this descriptor alone (a container that
// names other files or addresses cannot open them), and every read is given
// up once the deadline has passed. Closed with the object.
class AvInput
{
public:
    AvInput(const QString &sPath, int iTimeoutMs);
    ~AvInput();
    AvInput(const AvInput &) = delete;
    AvInput &operator=(const AvInput &) = delete;

    // Null when the file could not be opened.
    AVFormatContext *context() const { return m_pContext; }
    bool expired() const { return m_deadline.hasExpired(); }
    // Reads the streams' parameters where the container's header lacks them;
    // false when it failed or the deadline passed.
    bool findStreamInfo();
    // The container's duration; 0 when it has none.
    double durationSeconds() const;
    // The video stream libavformat would pick, leaving out cover art; -1
    // when there is none.
    int videoStream() const;
    // Makes the demuxer skip every stream's packets but this one's.
    void readOnly(int iStream);

private:
    static int readPacket(void *pInput, uint8_t *pBuffer, int iSize);
    static int64_t seek(void *pInput, int64_t iOffset, int iWhence);

    QDeadlineTimer m_deadline;
    int m_iFile = -1;
    AVIOContext *m_pIo = nullptr;
    AVFormatContext *m_pContext = nullptr;
};

#endif // AVINPUT_H
