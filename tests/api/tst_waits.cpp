#include "api/posterwait.h"
#include "api/segmentwait.h"
#include "api/subtitlewait.h"
#include "http/httpanswer.h"
#include "media/postercache.h"
#include "mockclock.h"
#include "testenvironment.h"
#include "transcode/seekabletranscode.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// The bound of every wait here, on the test's clock.
constexpr int kBoundMs = 20000;

} // namespace

// The API's bounded waits (segment, subtitles, poster), each given the
// events of its sender: it answers once, at the event that it waits for,
// else at the bound, which the test reaches by moving its clock. The
// transcode has not started and the cache makes nothing: they are only the
// senders of the events.
class TestWaits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsOnce_data();
    void endsOnce();
    void leftByTheClient_data();
    void leftByTheClient();

private:
    // A wait of that kind on the test's senders and clock; answer() counts.
    BoundedWait *wait(const QString &sKind, int iSegment, const Clock *pClock);
    // Sends the event: "planned", "ready N", "subtitles", "ended", "deleted",
    // "made", "failed", "other" (another poster), or nothing.
    void send(const QString &sEvent);

    QTemporaryDir m_dir;
    std::unique_ptr<SeekableTranscode> m_pTranscode;
    std::unique_ptr<PosterCache> m_pCache;
    QString m_sPoster;
    int m_iAnswers = 0;
};

BoundedWait *TestWaits::wait(const QString &sKind, int iSegment, const Clock *pClock)
{
    m_pTranscode = std::make_unique<SeekableTranscode>();
    m_pCache = std::make_unique<PosterCache>(m_dir.filePath(QStringLiteral("cache")));
    m_sPoster = m_dir.filePath(QStringLiteral("cache/a.jpg"));
    m_iAnswers = 0;
    const BoundedWait::Answer answer = [this] {
        ++m_iAnswers;
        return HttpAnswer::error(404, QStringLiteral("answered"));
    };
    if (sKind == QLatin1String("segment"))
        return new SegmentWait(m_pTranscode.get(), iSegment, kBoundMs, answer, pClock);
    if (sKind == QLatin1String("subtitles"))
        return new SubtitleWait(m_pTranscode.get(), kBoundMs, answer, pClock);
    return new PosterWait(m_pCache.get(), m_sPoster, kBoundMs, answer, pClock);
}

void TestWaits::send(const QString &sEvent)
{
    if (sEvent == QLatin1String("deleted")) {
        m_pTranscode.reset();
        m_pCache.reset();
    } else if (sEvent == QLatin1String("planned")) {
        Q_EMIT m_pTranscode->planned();
    } else if (sEvent.startsWith(QLatin1String("ready "))) {
        Q_EMIT m_pTranscode->segmentReady(sEvent.mid(6).toInt());
    } else if (sEvent == QLatin1String("subtitles")) {
        Q_EMIT m_pTranscode->subtitlesReady();
    } else if (sEvent == QLatin1String("ended")) {
        Q_EMIT m_pTranscode->ended();
    } else if (sEvent == QLatin1String("made") || sEvent == QLatin1String("failed")) {
        Q_EMIT m_pCache->finished(m_sPoster, sEvent == QLatin1String("made"));
    } else if (sEvent == QLatin1String("other")) {
        Q_EMIT m_pCache->finished(m_sPoster + QLatin1Char('x'), true);
    }
}

void TestWaits::endsOnce_data()
{
    QTest::addColumn<QString>("kind");
    // The segment waited for, or SegmentWait::Plan.
    QTest::addColumn<int>("segment");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("answered");

    const int plan = SegmentWait::Plan;
    QTest::newRow("plan: made") << "segment" << plan << "planned" << true;
    QTest::newRow("plan: transcode ended") << "segment" << plan << "ended" << true;
    QTest::newRow("plan: transcode deleted") << "segment" << plan << "deleted" << true;
    QTest::newRow("plan: a segment is no plan") << "segment" << plan << "ready 0" << false;
    QTest::newRow("plan: never") << "segment" << plan << "" << false;
    QTest::newRow("segment: ready") << "segment" << 4 << "ready 4" << true;
    QTest::newRow("segment: another one ready") << "segment" << 4 << "ready 3" << false;
    QTest::newRow("segment: transcode ended") << "segment" << 4 << "ended" << true;
    QTest::newRow("segment: transcode deleted") << "segment" << 4 << "deleted" << true;
    QTest::newRow("segment: past an empty plan") << "segment" << 4 << "planned" << true;
    QTest::newRow("segment: never") << "segment" << 4 << "" << false;
    QTest::newRow("subtitles: ready") << "subtitles" << 0 << "subtitles" << true;
    QTest::newRow("subtitles: transcode ended") << "subtitles" << 0 << "ended" << true;
    QTest::newRow("subtitles: transcode deleted") << "subtitles" << 0 << "deleted" << true;
    QTest::newRow("subtitles: a segment is none") << "subtitles" << 0 << "ready 0" << false;
    QTest::newRow("subtitles: a plan is none") << "subtitles" << 0 << "planned" << false;
    QTest::newRow("subtitles: never") << "subtitles" << 0 << "" << false;
    QTest::newRow("poster: made") << "poster" << 0 << "made" << true;
    QTest::newRow("poster: failed") << "poster" << 0 << "failed" << true;
    QTest::newRow("poster: cache deleted") << "poster" << 0 << "deleted" << true;
    QTest::newRow("poster: another poster") << "poster" << 0 << "other" << false;
    QTest::newRow("poster: never") << "poster" << 0 << "" << false;
}

void TestWaits::endsOnce()
{
    QFETCH(QString, kind);
    QFETCH(int, segment);
    QFETCH(QString, event);
    QFETCH(bool, answered);

    MockClock clock;
    std::unique_ptr<PendingAnswer> pWait(wait(kind, segment, &clock));
    std::optional<HttpAnswer> result;
    connect(pWait.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &a) { result = a; });

    // The senders' signals are delivered at once: the answer is there
    // before the event loop runs again, or it comes at the bound.
    send(event);
    QCOMPARE(result.has_value(), answered);
    if (!answered) {
        // Not before the bound, however long the real wait, and read on the
        // monotonic clock: the system's time set back an hour changes nothing.
        clock.setDateTime(clock.currentDateTime().addSecs(-3600));
        clock.advanceMSecs(kBoundMs - 1);
        QTest::qWait(BoundedWait::CheckMs + 50);
        QVERIFY(!result.has_value());
        clock.advanceMSecs(1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QCOMPARE(result->status(), 404);
    // Once only, whatever follows (the senders' signals come at once).
    if (m_pTranscode) {
        send(QStringLiteral("ready %1").arg(segment));
        send(QStringLiteral("subtitles"));
        send(QStringLiteral("ended"));
        send(QStringLiteral("made"));
    }
    QCOMPARE(m_iAnswers, 1);
}

void TestWaits::leftByTheClient_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("segment") << "segment";
    QTest::newRow("subtitles") << "subtitles";
    QTest::newRow("poster") << "poster";
}

// A client that leaves deletes the wait; what its sender does later
// reaches nothing.
void TestWaits::leftByTheClient()
{
    QFETCH(QString, kind);

    MockClock clock;
    delete wait(kind, 2, &clock);
    send(QStringLiteral("planned"));
    send(QStringLiteral("ready 2"));
    send(QStringLiteral("subtitles"));
    send(QStringLiteral("made"));
    send(QStringLiteral("ended"));
    QCOMPARE(m_iAnswers, 0);
}

REELBEAM_TEST_MAIN(TestWaits)
#include "tst_waits.moc"
