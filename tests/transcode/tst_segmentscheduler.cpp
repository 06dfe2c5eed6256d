#include "testenvironment.h"
#include "transcode/segmentscheduler.h"

#include <QSet>
#include <QTest>

// Where a web movie's encoder goes: the runs that a sequence of events
// starts, with no process, no file and no timer.
class TestSegmentScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runs_data();
    void runs();
};

namespace {

using Step = SegmentScheduler::Step;

// Plays the transcode's part: does what each step says, and writes it down
// as "run FIRST-STOP", "move N", "finish" or "fail N".
class SchedulerDriver
{
public:
    SchedulerDriver(int iCount, bool bCopy, const QList<int> &made)
        : m_scheduler(iCount, bCopy)
    {
        for (const int i : made) {
            m_scheduler.markMade(i);
            m_whole.insert(i);
        }
    }

    // "start" (the movie gets its slot), "startAt N" (a segment wanted
    // before), "want N", "make K" (the encoder makes its next K segments),
    // "exit" and "crash" (the encoder's program ends well or not), "gone"
    // (every process of the run has gone).
    void event(const QString &sEvent)
    {
        const QStringList words = sEvent.split(QLatin1Char(' '));
        const int iNumber = words.value(1).toInt();
        if (words.first() == QLatin1String("start")) {
            apply(m_scheduler.nextRun());
        } else if (words.first() == QLatin1String("startAt")) {
            m_scheduler.startAt(iNumber);
        } else if (words.first() == QLatin1String("want")) {
            apply(m_scheduler.want(iNumber));
        } else if (words.first() == QLatin1String("make")) {
            for (int i = 0; i < iNumber; ++i)
                m_whole.insert(m_scheduler.runNext() + i);
            QList<int> made;
            apply(m_scheduler.advance([this](int i) { return m_whole.contains(i); }, &made));
        } else if (words.first() == QLatin1String("exit") || words.first() == QLatin1String("crash")) {
            apply(m_scheduler.runExited(words.first() == QLatin1String("exit")));
        } else if (words.first() == QLatin1String("gone")) {
            apply(m_scheduler.runGone());
        } else {
            m_steps << QStringLiteral("unknown event ") + sEvent;
        }
    }

    const QStringList &steps() const { return m_steps; }

private:
    void apply(const Step &step)
    {
        switch (step.kind) {
        case Step::Kind::None:
            break;
        case Step::Kind::Start:
            m_steps << QStringLiteral("run %1-%2").arg(step.iSegment).arg(m_scheduler.runStarted(step.iSegment));
            break;
        case Step::Kind::Move:
            m_steps << QStringLiteral("move %1").arg(step.iSegment);
            break;
        case Step::Kind::Finish:
            m_steps << QStringLiteral("finish");
            break;
        case Step::Kind::Fail:
            m_steps << QStringLiteral("fail %1").arg(step.iSegment);
            break;
        }
    }

    SegmentScheduler m_scheduler;
    QSet<int> m_whole;
    QStringList m_steps;
};

} // namespace

void TestSegmentScheduler::runs_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QList<int>>("made");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("steps");
    const QStringList runEnds = {"exit", "gone"};
    QTest::addRow("in order") << 5 << false << QList<int>() << QStringList{"start", "make 5"} + runEnds
                              << QStringList{"run 0-5", "finish"};
    // A run that comes to a segment made before is ended there ("move").
    QTest::addRow("out of order")
        << 10 << false << QList<int>()
        << QStringList{"start", "make 2", "want 7", "exit", "gone", "make 3"} + runEnds + QStringList{"make 5"} + runEnds
        << QStringList{"run 0-10", "move 7", "run 7-10", "run 2-7", "move 7", "finish"};
    QTest::addRow("near the encoder") << 10 << false << QList<int>()
                                      << QStringList{"start", "make 1", "want 1", "want 3", "want 4"}
                                      << QStringList{"run 0-10", "move 4"};
    QTest::addRow("made before") << 6 << false << QList<int>{0, 1, 2}
                                 << QStringList{"start", "want 1", "make 3"} + runEnds
                                 << QStringList{"run 3-6", "finish"};
    QTest::addRow("past the end") << 4 << false << QList<int>()
                                  << QStringList{"start", "want 4", "want -1", "want 99", "make 4"} + runEnds
                                  << QStringList{"run 0-4", "finish"};
    QTest::addRow("wanted before the slot")
        << 8 << false << QList<int>() << QStringList{"startAt 5", "start", "make 3"} + runEnds + QStringList{"make 5"} + runEnds
        << QStringList{"run 5-8", "run 0-5", "move 5", "finish"};
    QTest::addRow("wants while moving") << 10 << false << QList<int>()
                                        << QStringList{"start", "want 8", "want 5", "exit", "gone"}
                                        << QStringList{"run 0-10", "move 8", "run 5-10"};
    QTest::addRow("comes to a made segment")
        << 10 << false << QList<int>()
        << QStringList{"start", "make 1", "want 6", "exit", "gone", "make 1", "want 2", "exit", "gone", "make 4"}
        << QStringList{"run 0-10", "move 6", "run 6-10", "move 2", "run 2-6", "move 7"};
    QTest::addRow("copy never moves") << 6 << true << QList<int>()
                                      << QStringList{"start", "make 2", "want 5", "make 4"} + runEnds
                                      << QStringList{"run 0-6", "finish"};
    QTest::addRow("after a run fails") << 6 << false << QList<int>()
                                       << QStringList{"start", "make 1", "crash", "gone", "want 4", "start"}
                                       << QStringList{"run 0-6", "fail 1"};
    QTest::addRow("a run that makes nothing") << 6 << false << QList<int>() << QStringList{"start"} + runEnds
                                              << QStringList{"run 0-6", "fail 0"};
}

void TestSegmentScheduler::runs()
{
    // Guards where the encoder goes for each sequence of wants and run ends: no segment made twice, nothing
    // near the encoder moves it, and nothing starts after a failure.
    QFETCH(int, count);
    QFETCH(bool, copy);
    QFETCH(QList<int>, made);
    QFETCH(QStringList, events);
    QFETCH(QStringList, steps);
    SchedulerDriver driver(count, copy, made);
    for (const QString &sEvent : std::as_const(events))
        driver.event(sEvent);
    QCOMPARE(driver.steps(), steps);
}

REELBEAM_TEST_MAIN(TestSegmentScheduler)
#include "tst_segmentscheduler.moc"
