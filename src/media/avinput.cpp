/*
 * Opens a media file for libavformat through a descriptor of its own and answers questions about
 * its streams. The constructor opens and checks the file, then wires readPacket() and seek() in as
 * the I/O callbacks, so the demuxer's reads go through that descriptor. One deadline, started at
 * construction, is shared by the interrupt callback, the reads and findStreamInfo(). After a
 * failed open context() is null, and the queries then return 0, -1 or false.
 */
#include "media/avinput.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kAvInputBufferSize = 64 * 1024;

// libavformat polls this during operations that may block; a value other than 0 makes it give up.
int avInputInterrupt(void *pDeadline)
{
    return static_cast<const QDeadlineTimer *>(pDeadline)->hasExpired() ? 1 : 0;
}

// A container that names other files (playlists, references) gets nothing:
// only the descriptor that was checked is ever read.
int avInputRefuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

} // namespace

// Each step that fails returns at once and leaves m_pContext null; the destructor releases
// whatever was made until then.
AvInput::AvInput(const QString &sPath, int iTimeoutMs)
    : m_deadline(iTimeoutMs)
{
    const QByteArray path = QFile::encodeName(sPath);
    if (path.isEmpty())
        return;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait. The
    // type is then checked on what was opened, not on the name.
    m_iFile = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_iFile < 0)
        return;
    struct stat status {};
    if (::fstat(m_iFile, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_iFile);
        // Marks the descriptor as closed, so the destructor does not close it a second time.
        m_iFile = -1;
        return;
    }

    // The log level is global to the process, not to this input.
    av_log_set_level(AV_LOG_QUIET);
    auto *pBuffer = static_cast<unsigned char *>(av_malloc(kAvInputBufferSize));
    if (!pBuffer)
        return;
    // The 0 means read-only. The callbacks get this object's address, as the interrupt callback
    // gets that of m_deadline, so the object must stay where it is while the context lives.
    m_pIo = avio_alloc_context(pBuffer, kAvInputBufferSize, 0, this, &AvInput::readPacket, nullptr, &AvInput::seek);
    if (!m_pIo) {
        // The buffer belongs to the I/O context only once that exists.
        av_free(pBuffer);
        return;
    }
    m_pContext = avformat_alloc_context();
    if (!m_pContext)
        return;
    m_pContext->pb = m_pIo;
    m_pContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_pContext->io_open = avInputRefuseOpen;
    m_pContext->interrupt_callback.callback = avInputInterrupt;
    m_pContext->interrupt_callback.opaque = &m_deadline;

    AVDictionary *pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    // The name only helps the format's guess by its ending.
    if (avformat_open_input(&m_pContext, path.constData(), nullptr, &pOptions) < 0)
        m_pContext = nullptr; // freed on failure
    av_dict_free(&pOptions);
}

// The order matters: the format context goes first because it uses the I/O context, which in turn
// uses the file. With custom I/O, closing the input leaves m_pIo to us. The buffer is freed
// through m_pIo because libavformat may have replaced the one first allocated.
AvInput::~AvInput()
{
    if (m_pContext)
        avformat_close_input(&m_pContext);
    if (m_pIo) {
        av_freep(&m_pIo->buffer);
        avio_context_free(&m_pIo);
    }
    if (m_iFile >= 0)
        ::close(m_iFile);
}

int AvInput::readPacket(void *pInput, uint8_t *pBuffer, int iSize)
{
    auto *pSelf = static_cast<AvInput *>(pInput);
    if (pSelf->expired())
        return AVERROR_EXIT;
    ssize_t iRead;
    do {
        iRead = ::read(pSelf->m_iFile, pBuffer, size_t(iSize));
    } while (iRead < 0 && errno == EINTR);
    if (iRead < 0)
        return AVERROR(errno);
    // libavformat expects an explicit end-of-file code, not a count of 0.
    return iRead == 0 ? AVERROR_EOF : int(iRead);
}

int64_t AvInput::seek(void *pInput, int64_t iOffset, int iWhence)
{
    auto *pSelf = static_cast<AvInput *>(pInput);
    // AVSEEK_SIZE is a question for the file's size and moves nothing. AVSEEK_FORCE is a flag
    // lseek does not know, so it is masked out below.
    if (iWhence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(pSelf->m_iFile, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    const off_t iAt = ::lseek(pSelf->m_iFile, off_t(iOffset), iWhence & ~AVSEEK_FORCE);
    return iAt < 0 ? AVERROR(errno) : int64_t(iAt);
}

bool AvInput::findStreamInfo()
{
    // The deadline is checked again afterwards, as a probe that was cut short may still report
    // success.
    return m_pContext && !expired() && avformat_find_stream_info(m_pContext, nullptr) >= 0 && !expired();
}

double AvInput::durationSeconds() const
{
    // The container counts in microseconds: 90500000 gives 90.5. An unknown duration is a negative
    // value and so gives 0.
    return m_pContext && m_pContext->duration > 0 ? double(m_pContext->duration) / AV_TIME_BASE : 0;
}

int AvInput::videoStream() const
{
    if (!m_pContext)
        return -1;
    const int iStream = av_find_best_stream(m_pContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (iStream < 0 || (m_pContext->streams[iStream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return -1;
    return iStream;
}

void AvInput::readOnly(int iStream)
{
    if (!m_pContext)
        return;
    for (unsigned int i = 0; i < m_pContext->nb_streams; ++i)
        m_pContext->streams[i]->discard = int(i) == iStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}
