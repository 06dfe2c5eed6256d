#ifndef PENDINGANSWER_H
#define PENDINGANSWER_H

#include "http/httpanswer.h"

#include <QObject>

// An answer that an endpoint cannot give at once. The connection that
// waits for it owns it: it reports the answer once with finished(), and is
// deleted with the connection if the client leaves first, which ends
// whatever it was waiting for.
class PendingAnswer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PendingAnswer() override;

Q_SIGNALS:
    void finished(const HttpAnswer &answer);
};

#endif // PENDINGANSWER_H
