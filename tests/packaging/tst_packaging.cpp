#include "testenvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

struct Outcome
{
    int exitCode = -1;
    QByteArray output; // standard output, then standard error
    QByteArray standardOutput;
};

Outcome runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForStarted()) {
        outcome.output = "could not start " + program.toUtf8();
        return outcome;
    }
    const bool bEnded = process.waitForFinished(timeoutMs);
    if (!bEnded) {
        process.kill();
        process.waitForFinished();
        outcome.output = program.toUtf8() + " did not end within " + QByteArray::number(timeoutMs) + " ms\n";
    }
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.output += outcome.standardOutput + process.readAllStandardError();
    if (bEnded && process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    return outcome;
}

#define VERIFY_RAN(outcome) QVERIFY2((outcome).exitCode == 0, (outcome).output.constData())

QStringList iconSizes()
{
    return QStringLiteral(REELBEAM_ICON_SIZES).split(QLatin1Char(','));
}

// Every file that an install lays out, below the given folder (the prefix
// relative to the root of a file tree).
QStringList expectedLayout(const QString &prefix = QString())
{
    QStringList files{
        "bin/reelbeam",
        "share/applications/reelbeam.desktop",
        "share/metainfo/" REELBEAM_APPSTREAM_ID ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/reelbeam.svg",
        "share/man/man1/reelbeam.1.gz",
        "share/doc/reelbeam/copyright",
        "lib/systemd/user/reelbeam.service",
    };
    for (const QString &size : iconSizes())
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/reelbeam.png").arg(size);
    for (QString &file : files)
        file.prepend(prefix);
    files.sort();
    return files;
}

QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestPackaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installLaysOutEveryFile();
    void themeIconsHaveTheirFolderSize_data();
    void themeIconsHaveTheirFolderSize();
    void userUnitRunsTheInstalledProgram();
    void validatorsAccept_data();
    void validatorsAccept();
    void systemdAcceptsTheUserUnit();
    void releaseNotesNameThisVersion_data();
    void releaseNotesNameThisVersion();
    void packageDependsOnWhatItRuns_data();
    void packageDependsOnWhatItRuns();
    void packageHoldsTheLayoutAndDebianFiles();
    void lintianFindsNoError();
    void packageInstallsRunsAndRemoves();

private:
    QString installed(const QString &relativePath) const { return m_prefix.path() + "/" + relativePath; }
    // Builds the package once, with cpack from this build folder into a
    // temporary folder; the path of the .deb, or empty (with the reason in
    // m_packageError).
    QString package();

    QTemporaryDir m_prefix;
    QTemporaryDir m_packageDir;
    QString m_package;
    QByteArray m_packageError;
};

void TestPackaging::initTestCase()
{
    // Into a prefix of its own: nothing outside it is touched.
    const Outcome install = runTool(CMAKE_COMMAND_PATH, {"--install", REELBEAM_BUILD_DIR, "--prefix", m_prefix.path()});
    VERIFY_RAN(install);
}

void TestPackaging::installLaysOutEveryFile()
{
    // Guards against a file missing from the install, or one landing in the wrong folder.
    QCOMPARE(filesBelow(m_prefix.path()), expectedLayout());
    QVERIFY(QFileInfo(installed("bin/reelbeam")).isExecutable());
}

void TestPackaging::themeIconsHaveTheirFolderSize_data()
{
    QTest::addColumn<int>("size");
    for (const QString &size : iconSizes())
        QTest::addRow("%sx%s", qPrintable(size), qPrintable(size)) << size.toInt();
}

void TestPackaging::themeIconsHaveTheirFolderSize()
{
    // Guards against icons that the theme would scale, or a PNG that is not one.
    QFETCH(int, size);
    const QImage icon(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/reelbeam.png").arg(size)));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
}

void TestPackaging::userUnitRunsTheInstalledProgram()
{
    // Guards against a unit that names the build's configured prefix instead of the install's.
    QFile unit(installed("lib/systemd/user/reelbeam.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains("ExecStart=" + installed("bin/reelbeam") + " --headless"));
}

void TestPackaging::validatorsAccept_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("desktop entry") << "desktop-file-validate"
                                   << QStringList{installed("share/applications/reelbeam.desktop")};
    QTest::addRow("AppStream metadata")
        << "appstreamcli"
        << QStringList{"validate", "--no-net",
                       installed("share/metainfo/" REELBEAM_APPSTREAM_ID ".metainfo.xml")};
}

void TestPackaging::validatorsAccept()
{
    // Guards against metadata that software centres and menus reject or warn about.
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(tool), tool);
    const Outcome validation = runTool(tool, arguments);
    VERIFY_RAN(validation);
    static const QRegularExpression complaint(QStringLiteral("^(E|W): |: (error|warning): "),
                                              QRegularExpression::MultilineOption);
    QVERIFY2(!complaint.match(QString::fromUtf8(validation.output)).hasMatch(), validation.output.constData());
}

void TestPackaging::systemdAcceptsTheUserUnit()
{
    // Guards against a unit that systemd would refuse to load. systemd-analyze
    // cannot be installed in every container, so only this check may be skipped.
    if (!TestEnvironment::hasProgram("systemd-analyze"))
        QSKIP("systemd-analyze is not installed");
    // It runs the unit's program and its manual page from the prefix, and
    // reports what it ignores without failing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANPATH", installed("share/man"));
    const Outcome verification = runTool(
        "systemd-analyze", {"verify", "--user", installed("lib/systemd/user/reelbeam.service")}, 60000, environment);
    VERIFY_RAN(verification);
    QVERIFY2(!verification.output.contains("reelbeam.service"), verification.output.constData());
}

void TestPackaging::releaseNotesNameThisVersion_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("version");
    QTest::addRow("Debian changelog") << "packaging/debian/changelog" << "^reelbeam \\(([^)]+)\\)"
                                      << REELBEAM_VERSION "-" REELBEAM_DEB_RELEASE;
    QTest::addRow("AppStream release") << "packaging/" REELBEAM_APPSTREAM_ID ".metainfo.xml"
                                       << "<release version=\"([^\"]+)\"" << REELBEAM_VERSION;
}

void TestPackaging::releaseNotesNameThisVersion()
{
    // Guards against a version bump that leaves the newest release note behind.
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    QFETCH(QString, version);
    QFile notes(QStringLiteral(REELBEAM_SOURCE_DIR "/") + file);
    QVERIFY(notes.open(QIODevice::ReadOnly | QIODevice::Text));
    const QRegularExpressionMatch newest = QRegularExpression(pattern).match(QString::fromUtf8(notes.readAll()));
    QVERIFY(newest.hasMatch());
    QCOMPARE(newest.captured(1), version);
}

QString TestPackaging::package()
{
    if (m_package.isEmpty() && m_packageError.isEmpty()) {
        const Outcome cpack = runTool(CPACK_COMMAND_PATH, {"-G", "DEB", "--config", REELBEAM_BUILD_DIR "/CPackConfig.cmake",
                                                           "-B", m_packageDir.path()});
        const QStringList debs = QDir(m_packageDir.path()).entryList({"*.deb"}, QDir::Files);
        if (cpack.exitCode == 0 && debs.size() == 1)
            m_package = m_packageDir.filePath(debs.first());
        else
            m_packageError = "cpack made no single .deb:\n" + cpack.output;
    }
    return m_package;
}

#define REQUIRE_PACKAGE()                                                                          \
    do {                                                                                           \
        REQUIRE_COMPONENT(TestEnvironment::hasProgram("dpkg-shlibdeps"), "dpkg-shlibdeps (dpkg-dev)"); \
        QVERIFY2(!package().isEmpty(), m_packageError.constData());                                \
    } while (false)

void TestPackaging::packageDependsOnWhatItRuns_data()
{
    QTest::addColumn<QString>("dependency");
    // The programs it starts, and the Qt libraries that dpkg-shlibdeps finds.
    for (const char *dependency : {"vlc-bin", "vlc-plugin-base", "ffmpeg", "avahi-utils", "libqt6core6", "libqt6network6",
                                   "libqt6widgets6", "libqt6gui6"})
        QTest::newRow(dependency) << dependency;
}

void TestPackaging::packageDependsOnWhatItRuns()
{
    // Guards against an install that cannot start, or cannot transcode or advertise.
    QFETCH(QString, dependency);
    REQUIRE_PACKAGE();
    const Outcome depends = runTool("dpkg-deb", {"--field", package(), "Depends"});
    VERIFY_RAN(depends);
    const QRegularExpression named("(^|, )" + QRegularExpression::escape(dependency) + "( |,|$)");
    QVERIFY2(named.match(QString::fromUtf8(depends.standardOutput.trimmed())).hasMatch(),
             depends.standardOutput.constData());
}

void TestPackaging::packageHoldsTheLayoutAndDebianFiles()
{
    // Guards against a package that differs from the install, or lacks its Debian-only files.
    REQUIRE_PACKAGE();
    QTemporaryDir unpacked;
    const Outcome extraction = runTool("dpkg-deb", {"--extract", package(), unpacked.path()});
    VERIFY_RAN(extraction);
    QStringList expected = expectedLayout("usr/") << "usr/share/doc/reelbeam/changelog.Debian.gz"
                                                  << "usr/share/lintian/overrides/reelbeam";
    expected.sort();
    QCOMPARE(filesBelow(unpacked.path()), expected);
    const Outcome version = runTool("dpkg-deb", {"--field", package(), "Version"});
    QCOMPARE(version.standardOutput.trimmed(), QByteArray(REELBEAM_VERSION "-" REELBEAM_DEB_RELEASE));
}

void TestPackaging::lintianFindsNoError()
{
    // Guards against a package that Debian's policy checker rejects. Its
    // warnings are printed for the record.
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("lintian"), "lintian");
    REQUIRE_PACKAGE();
    const Outcome lintian = runTool("lintian", {package()}, 240000);
    qInfo().noquote() << "lintian:\n" + QString::fromUtf8(lintian.output);
    VERIFY_RAN(lintian);
    static const QRegularExpression error(QStringLiteral("^E: "), QRegularExpression::MultilineOption);
    QVERIFY2(!error.match(QString::fromUtf8(lintian.output)).hasMatch(), lintian.output.constData());
}

void TestPackaging::packageInstallsRunsAndRemoves()
{
    // Guards against a package that dpkg refuses, a program that does not run
    // once installed, or files left behind on removal. It changes the system,
    // so it runs in CI only.
    if (!TestEnvironment::inCI())
        QSKIP("installs into the system: runs with CI=true only");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("dpkg"), "dpkg");
    REQUIRE_PACKAGE();

    auto remove = qScopeGuard([] { runTool("dpkg", {"--remove", "reelbeam"}); });
    const Outcome installation = runTool("dpkg", {"--install", package()}, 240000);
    VERIFY_RAN(installation);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir home;
    environment.insert("HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const Outcome version = runTool("/usr/bin/reelbeam", {"--version"}, 20000, environment);
    VERIFY_RAN(version);
    static const QRegularExpression versionLine(QStringLiteral("^Reelbeam " REELBEAM_VERSION "(\\D|$)"));
    QVERIFY2(versionLine.match(QString::fromUtf8(version.standardOutput)).hasMatch(), version.output.constData());

    remove.dismiss();
    const Outcome removal = runTool("dpkg", {"--remove", "reelbeam"}, 240000);
    VERIFY_RAN(removal);
    for (const QString &file : expectedLayout("/usr/"))
        QVERIFY2(!QFile::exists(file), qPrintable(file));
}

REELBEAM_TEST_MAIN(TestPackaging)

#include "tst_packaging.moc"
