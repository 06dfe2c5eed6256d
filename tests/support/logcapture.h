#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QStringList>
#include <QTemporaryDir>

// Installs a logger that writes into a temporary folder, for as long as the
// capture lives, and reads back what was logged.
class LogCapture
{
public:
    explicit LogCapture(int iLevel = 0);
    ~LogCapture();

    // The whole log file.
    QString text() const;
    // Each line without its time stamp, e.g. "INFO : HTTP request /".
    QStringList lines() const;
    bool contains(const QString &sTaggedLine) const;
    // Forgets what was logged so far.
    void clear();

private:
    QTemporaryDir m_dir;
};

#endif // LOGCAPTURE_H
