/*
 * Checks that the tools for the browser tests are there and runs one node script to its end,
 * turning the outcome into a Result. run() goes through start, wait, exit check and JSON parsing,
 * and the first step that goes wrong fills failure and returns. Standard output is stored before
 * the later checks, so it is available even after a timeout or a bad exit.
 */
#include "browserrun.h"

#include "testenvironment.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

QString BrowserRun::missingParts()
{
    QStringList missing;
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        missing << QStringLiteral("/usr/bin/chromium");
    if (!TestEnvironment::hasProgram(QStringLiteral("node")))
        missing << QStringLiteral("node");
    if (!QFileInfo::exists(QStringLiteral(REELBEAM_SOURCE_DIR "/node_modules/puppeteer-core/package.json")))
        missing << QStringLiteral("node_modules/puppeteer-core (npm ci)");
    return missing.join(QStringLiteral(", "));
}

BrowserRun::Result BrowserRun::run(const QString &sScript, const QStringList &arguments, int iTimeoutMs)
{
    Result result;
    // Declared before node, so the folder is removed only after the process object is gone.
    QTemporaryDir profile;
    if (!profile.isValid()) {
        result.failure = QStringLiteral("no temporary folder for the profile: ") + profile.errorString();
        return result;
    }
    QProcess node;
    // Kept apart so that error output cannot follow the JSON line, which must come last.
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.setWorkingDirectory(QStringLiteral(REELBEAM_SOURCE_DIR));
    node.start(QStringLiteral("node"),
               QStringList{QStringLiteral(REELBEAM_SOURCE_DIR "/") + sScript, profile.path()} + arguments);
    if (!node.waitForStarted()) {
        result.failure = QStringLiteral("node did not start: ") + node.errorString();
        return result;
    }
    if (!QTest::qWaitFor([&node] { return node.state() == QProcess::NotRunning; }, iTimeoutMs)) {
        // puppeteer closes the browser on SIGTERM; a kill would leave it behind.
        node.terminate();
        if (!node.waitForFinished(10000))
            node.kill();
        node.waitForFinished();
        result.output = node.readAllStandardOutput();
        result.failure = QStringLiteral("%1 did not finish within %2 s").arg(sScript).arg(iTimeoutMs / 1000);
        return result;
    }
    result.output = node.readAllStandardOutput();
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        const QByteArray errors = node.readAllStandardError();
        result.failure = errors.isEmpty() ? QStringLiteral("node exited with %1").arg(node.exitCode())
                                          : QString::fromUtf8(errors);
        return result;
    }
    QJsonParseError error;
    // Trimming drops the final newline, which would otherwise make the last piece empty: "a\n{}\n"
    // gives "{}". Empty output still splits into one empty piece, so last() is valid and the parse
    // fails.
    const QJsonDocument document = QJsonDocument::fromJson(result.output.trimmed().split('\n').last(), &error);
    if (!document.isObject()) {
        result.failure = QStringLiteral("no JSON line at the end of the output (%1)").arg(error.errorString());
        return result;
    }
    result.json = document.object();
    // Empty, meaning success, when the JSON line has no such member.
    result.failure = result.json.value(QStringLiteral("failure")).toString();
    return result;
}
