#include "ui/maindialog.h"

#include "ui/qrcode.h"
#include "ui_maindialog.h"

#include "core/logger.h"
#include "core/settings.h"
#include "library/movie.h"
#include "library/moviecatalogue.h"
#include "service/mediaserver.h"
#include "service/reelbeam.h"
#include "service/webaddresses.h"
#include "library/moviefiles.h"
#include "transcode/moviestate.h"
#include "transcode/transcodequeue.h"
#include "ui/movieprogressdelegate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QPixmap>
#include <QDir>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
const QString kIconPath = QStringLiteral(":/icon/reelbeam_icon.png");

// Letters, white space, "_", "." and ",": no digits and no "-". The commas
// inside the class are literal commas. Unicode properties keep "\s" matching
// every white-space character, as the expression always has.
const QString kHostNamePattern = QStringLiteral("[a-z,A-Z,\\s,_,\\.]+");
constexpr int kLowestPort = 0;
constexpr int kHighestPort = 65000;
} // namespace

MainDialog::MainDialog(Reelbeam *pReelbeam, QWidget *parent, int iRefreshIntervalMs)
    : QDialog(parent)
    , m_pUi(new Ui_MainDialog)
    , m_pRootProblemLabel(nullptr)
    , m_pWebAddressLabel(nullptr)
    , m_pWebQrLabel(nullptr)
    , m_pReelbeam(pReelbeam)
{
    const QIcon icon(kIconPath);
    setWindowIcon(icon);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        auto *pTrayIcon = new QSystemTrayIcon(icon, this);
        auto *pMenu = new QMenu(this);
        connect(pMenu->addAction(tr("Show Reelbeam")), &QAction::triggered, this, &QWidget::showNormal);
        connect(pMenu->addAction(tr("Hide Reelbeam")), &QAction::triggered, this, &QWidget::hide);
        pMenu->addSeparator();
        connect(pMenu->addAction(tr("Quit")), &QAction::triggered, this, &MainDialog::quitApplication);
        pTrayIcon->setContextMenu(pMenu);
        pTrayIcon->show();
    }

    m_pUi->setupUi(this);
    m_pUi->m_pMoviesList->setItemDelegate(new MovieProgressDelegate(m_pUi->m_pMoviesList));
    m_pUi->m_pMoviesList->setUniformItemSizes(true);
    // A failed web movie's row offers to make it again (with the mouse's
    // right button or the menu key).
    m_pUi->m_pMoviesList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pUi->m_pMoviesList, &QWidget::customContextMenuRequested, this, &MainDialog::showMovieMenu);

    m_pUi->m_pVersionLabel->setText(tr("Reelbeam Client Version %1").arg(QCoreApplication::applicationVersion()));

    // The "Server IP" row is kept in the form but never shown.
    m_pUi->m_pIPLabel->hide();
    m_pUi->m_pIPLineEdit->hide();

    // The same start folders that the getpath command gives clients.
    m_pUi->m_pHomeLineEdit->setText(homeStartFolder());
    m_pUi->m_pDrivesDir->setText(drivesStartFolder());

    m_pUi->m_pHostLineEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(kHostNamePattern, QRegularExpression::UseUnicodePropertiesOption), this));
    m_pUi->m_pPortLineEdit->setValidator(new QIntValidator(kLowestPort, kHighestPort, this));

    m_pRootProblemLabel = new QLabel(this);
    m_pRootProblemLabel->setObjectName(QStringLiteral("m_pRootProblemLabel"));
    m_pRootProblemLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_pRootProblemLabel->hide();
    m_pUi->gridLayout->addWidget(m_pRootProblemLabel, 4, 2);

    auto *pWebLabel = new QLabel(tr("Web Player"), this);
    m_pWebAddressLabel = new QLabel(this);
    m_pWebAddressLabel->setObjectName(QStringLiteral("m_pWebAddressLabel"));
    m_pWebAddressLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_pWebAddressLabel->setOpenExternalLinks(true);
    m_pUi->gridLayout->addWidget(pWebLabel, 7, 0);
    m_pUi->gridLayout->addWidget(m_pWebAddressLabel, 7, 1);
    m_pWebQrLabel = new QLabel(this);
    m_pWebQrLabel->setObjectName(QStringLiteral("m_pWebQrLabel"));
    m_pUi->gridLayout->addWidget(m_pWebQrLabel, 0, 3, 3, 1, Qt::AlignRight | Qt::AlignTop);

    slotUpdateDisplay();
    m_pUi->tabWidget->setCurrentIndex(0);

    connect(m_pUi->m_pStopPushButton, &QPushButton::clicked, this, &MainDialog::slotStartEdit);
    connect(m_pUi->m_pStartPushButton, &QPushButton::clicked, this, &MainDialog::slotEndEdit);
    connect(m_pUi->m_pDlnaCheckBox, &QCheckBox::toggled, this, &MainDialog::slotDlnaToggled);
    connect(m_pReelbeam, &Reelbeam::sigStatusChanged, this, &MainDialog::slotUpdateStatus);
    connect(m_pReelbeam, &Reelbeam::sigStartFailed, this, &MainDialog::slotStartFailed);

    // Runs for the life of the dialog, shown or hidden; each tick rescans the
    // root folder while the service runs.
    auto *pTimer = new QTimer(this);
    connect(pTimer, &QTimer::timeout, this, &MainDialog::on_m_pRefreshButton_clicked);
    pTimer->start(iRefreshIntervalMs);

    // Start-up shows the dialog right after construction.
    setVisible(false);
}

MainDialog::~MainDialog()
{
    delete m_pUi;
}

bool MainDialog::event(QEvent *pEvent)
{
    if (pEvent->type() == QEvent::WindowStateChange && isMinimized() && canHideToTray())
        hide();
    return QDialog::event(pEvent);
}

void MainDialog::closeEvent(QCloseEvent *pEvent)
{
    // With a tray the window goes there and the program keeps running.
    // Without one the close is accepted, and as the last window it ends the
    // program.
    if (canHideToTray()) {
        hide();
        pEvent->ignore();
    }
}

bool MainDialog::canHideToTray() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && findChild<QSystemTrayIcon *>() != nullptr;
}

void MainDialog::on_m_pQuitPushButton_clicked()
{
    quitApplication();
}

void MainDialog::quitApplication()
{
    // Ends the event loop at once. QCoreApplication::quit() would first ask
    // every window to close, and this dialog refuses that while a tray
    // exists (it goes to the tray instead), which would cancel the quit.
    QCoreApplication::exit(0);
}

void MainDialog::setEdit(QLineEdit *pLineEdit, bool bEditable)
{
    pLineEdit->setReadOnly(!bEditable);
    pLineEdit->setEnabled(bEditable);
}

QString MainDialog::webPlayerAddress(const QString &sPort)
{
    return WebAddresses::forPort(sPort.toInt()).constFirst();
}

void MainDialog::slotUpdateDisplay()
{
    const QSettings settings;
    m_pUi->m_pHostLineEdit->setText(settings.value(SettingsKey::HostName).toString());
    m_pUi->m_pPortLineEdit->setText(settings.value(SettingsKey::Port).toString());
    m_pUi->m_pRootLineEdit->setText(settings.value(SettingsKey::Root).toString());

    const QString sAddress = webPlayerAddress(settings.value(SettingsKey::Port).toString());
    m_pWebAddressLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(sAddress.toHtmlEscaped()));
    const QImage code = QrCode::image(sAddress, 2);
    m_pWebQrLabel->setPixmap(QPixmap::fromImage(code));
    m_pWebQrLabel->setToolTip(tr("Scan to open the web player: %1").arg(sAddress));

    const QSignalBlocker blocker(m_pUi->m_pDlnaCheckBox);
    m_pUi->m_pDlnaCheckBox->setChecked(settings.value(SettingsKey::Dlna, true).toBool());
    const QStringList shared = settings.contains(SettingsKey::DlnaFolders)
        ? settings.value(SettingsKey::DlnaFolders).toStringList()
        : QStringList{homeStartFolder()};
    m_pUi->m_pDlnaCheckBox->setToolTip(tr("TVs and media players find this computer and play its movies and the "
                                          "videos of: %1")
                                           .arg(shared.join(QStringLiteral(", "))));

    setEdit(m_pUi->m_pHostLineEdit, false);
    setEdit(m_pUi->m_pPortLineEdit, false);
    setEdit(m_pUi->m_pIPLineEdit, false);
    setEdit(m_pUi->m_pRootLineEdit, false);
    setEdit(m_pUi->m_pHomeLineEdit, false);
    setEdit(m_pUi->m_pDrivesDir, false);
}

void MainDialog::slotStartEdit()
{
    m_pReelbeam->slotStopService();
    setEdit(m_pUi->m_pHostLineEdit, true);
    setEdit(m_pUi->m_pPortLineEdit, true);
    setEdit(m_pUi->m_pRootLineEdit, true);
}

void MainDialog::slotEndEdit()
{
    // Movies are made and deleted below the root folder, so it must be an
    // absolute path; the fields stay open until it is one.
    if (!QDir::isAbsolutePath(m_pUi->m_pRootLineEdit->text())) {
        m_pRootProblemLabel->setText(tr("Needs an absolute path"));
        m_pRootProblemLabel->setToolTip(tr("The root folder must be an absolute path, such as /home/ann/Movies"));
        m_pRootProblemLabel->show();
        return;
    }
    m_pRootProblemLabel->hide();

    // Stored as typed: the validators restrict typing, the controller and the
    // server deal with whatever reaches them.
    QSettings settings;
    settings.setValue(SettingsKey::HostName, m_pUi->m_pHostLineEdit->text());
    settings.setValue(SettingsKey::Port, m_pUi->m_pPortLineEdit->text());
    settings.setValue(SettingsKey::Root, m_pUi->m_pRootLineEdit->text());
    settings.sync();

    slotUpdateDisplay();
    // Applies the new settings when the service was stopped; a running
    // service keeps its settings until its next start.
    m_pReelbeam->slotStartService();
}

void MainDialog::slotDlnaToggled(bool bEnabled)
{
    QSettings settings;
    settings.setValue(SettingsKey::Dlna, bEnabled);
    settings.sync();
    if (m_pReelbeam->m_bIsRunning)
        m_pReelbeam->m_pServer->setDlnaEnabled(bEnabled);
}

void MainDialog::slotUpdateStatus(bool bIsRunning)
{
    m_pUi->m_pStatusLabel->setText(bIsRunning ? tr("Service is running") : tr("Service is stopped"));
    m_pUi->m_pStatusLabel->setToolTip(QString());
}

void MainDialog::slotStartFailed(const QString &sReason)
{
    // "Start Service" tries again, for example once the port is free.
    m_pUi->m_pStatusLabel->setText(tr("Service is stopped: %1").arg(sReason));
    m_pUi->m_pStatusLabel->setToolTip(tr("Press Start Service to try again, or Stop Service to change the port"));
}

void MainDialog::on_m_pRefreshButton_clicked()
{
    m_pUi->m_pMoviesList->clear();
    if (!m_pReelbeam->m_bIsRunning)
        return;

    MovieCatalogue *pMovies = m_pReelbeam->m_pServer->movies();
    if (!pMovies)
        return;
    // The first scan runs from the event loop; the list follows when it ends.
    if (!pMovies->isScanned()) {
        connect(pMovies, &MovieCatalogue::scanned, this, &MainDialog::on_m_pRefreshButton_clicked, Qt::UniqueConnection);
        return;
    }
    pMovies->updateMovies();
    const QList<QString> names = pMovies->movieNames();
    for (const QString &sName : names) {
        const Movie *pMovie = pMovies->movie(sName);
        if (!pMovie)
            continue;
        addMovieRow(sName, *pMovie);
    }
}

void MainDialog::addMovieRow(const QString &sName, const Movie &movie)
{
    // The row's text names the state; a bar beside it shows how far the
    // transcode has come, and a failure says why.
    const MovieState state(movie, m_pReelbeam->m_pServer->creator());
    QString sStatus = movie.status();
    if (state.state() == MovieState::State::Queued)
        sStatus = state.stateName();
    else if (state.state() == MovieState::State::Failed)
        sStatus = tr("failed: %1").arg(state.failure());
    auto *pItem = new QListWidgetItem(tr("Name: %1 Status: %2").arg(sName, sStatus), m_pUi->m_pMoviesList);
    pItem->setToolTip(pItem->text());
    pItem->setData(MovieProgressDelegate::ProgressRole, qRound(state.progress() * 100));
    pItem->setData(MovieProgressDelegate::ProgressEnabledRole,
                   state.state() != MovieState::State::Failed && state.state() != MovieState::State::Queued);
    if (state.state() == MovieState::State::Failed && state.isSeekable())
        pItem->setData(RetryFolderRole, movie.fileInfo().absoluteFilePath());
    // The poster beside it once the movie has one; the delegate decodes it
    // when the row is painted, again only when the file changes.
    const QFileInfo poster(MovieFiles::path(movie.fileInfo().absoluteFilePath(), MovieFiles::Poster));
    const bool bPoster = poster.isFile();
    pItem->setData(MovieProgressDelegate::PosterRole, bPoster ? poster.absoluteFilePath() : QString());
    pItem->setData(MovieProgressDelegate::PosterStampRole,
                   bPoster ? poster.lastModified().toMSecsSinceEpoch() : qint64(0));
}

void MainDialog::showMovieMenu(const QPoint &position)
{
    const QListWidgetItem *pItem = m_pUi->m_pMoviesList->itemAt(position);
    const QString sFolder = pItem ? pItem->data(RetryFolderRole).toString() : QString();
    if (sFolder.isEmpty() || !m_pReelbeam->m_bIsRunning)
        return;
    QMenu menu(this);
    QAction *pRetry = menu.addAction(tr("Retry"));
    pRetry->setToolTip(tr("Make the movie again, keeping what was made"));
    if (menu.exec(m_pUi->m_pMoviesList->viewport()->mapToGlobal(position)) != pRetry)
        return;
    TranscodeQueue *pQueue = m_pReelbeam->m_pServer->creator();
    if (pQueue) {
        const TranscodeQueue::RetryOutcome outcome = pQueue->retry(sFolder);
        if (outcome != TranscodeQueue::RetryOutcome::Started && outcome != TranscodeQueue::RetryOutcome::Queued)
            Logger::error(QStringLiteral("UI could not retry %1").arg(sFolder));
    }
    on_m_pRefreshButton_clicked();
}
