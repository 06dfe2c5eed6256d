#ifndef MAINDIALOG_H
#define MAINDIALOG_H

#include <QDialog>

class Movie;
class QLabel;
class QLineEdit;
class Reelbeam;
class Ui_MainDialog;

// The program's only window: shows and edits the settings, shows whether the
// service runs and lists the movies of the root folder. With a system tray it
// has a tray icon, and closing or minimising sends it there.
class MainDialog : public QDialog
{
    Q_OBJECT

public:
    // The movie list is refreshed every iRefreshIntervalMs milliseconds.
    static constexpr int DefaultRefreshIntervalMs = 10000;

    explicit MainDialog(Reelbeam *pReelbeam, QWidget *parent = nullptr,
                        int iRefreshIntervalMs = DefaultRefreshIntervalMs);
    ~MainDialog() override;

    // "http://ADDRESS:PORT/web/": the web player under the computer's first
    // IPv4 address on the local network, or its ".local" name when it has
    // none.
    static QString webPlayerAddress(const QString &sPort);

protected:
    bool event(QEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;

private Q_SLOTS:
    void on_m_pQuitPushButton_clicked();
    void slotStartEdit();
    void slotEndEdit();
    void slotUpdateDisplay();
    void slotUpdateStatus(bool bIsRunning);
    void slotStartFailed(const QString &sReason);
    // Stores the DLNA setting and turns the media server on or off at once,
    // leaving the rest of the service running.
    void slotDlnaToggled(bool bEnabled);
    void on_m_pRefreshButton_clicked();
    // The movie's menu: Retry for a failed web movie.
    void showMovieMenu(const QPoint &position);

private:
    // A row's movie folder, when the movie can be retried.
    static constexpr int RetryFolderRole = Qt::UserRole + 100;

    void setEdit(QLineEdit *pLineEdit, bool bEditable);
    void addMovieRow(const QString &sName, const Movie &movie);
    // True when closing or minimising may hide the window: a tray is there
    // and holds our icon, so the window can be brought back from it.
    bool canHideToTray() const;
    // The Quit button and the tray's Quit entry.
    void quitApplication();

    Ui_MainDialog *m_pUi;
    // Beside the root field: why Start refused the root folder.
    QLabel *m_pRootProblemLabel;
    // The web player's address, and its QR code for a phone's camera.
    QLabel *m_pWebAddressLabel;
    QLabel *m_pWebQrLabel;
    Reelbeam *m_pReelbeam;
};

#endif // MAINDIALOG_H
