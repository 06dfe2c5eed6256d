#ifndef SIGNALQUITTER_H
#define SIGNALQUITTER_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the event loop, so
// that stopping the program from a terminal or a session manager takes the
// same path as the Quit button: the service stops and every transcode it
// started ends with it, instead of being left running.
class SignalQuitter : public QObject
{
    Q_OBJECT

public:
    explicit SignalQuitter(QObject *parent = nullptr);
    ~SignalQuitter() override;

private:
    static void handleSignal(int iSignal);
    void slotSignalReceived();

    QSocketNotifier *m_pNotifier;
    static int m_aiSocketPair[2];
};

#endif // SIGNALQUITTER_H
