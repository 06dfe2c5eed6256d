#ifndef MAINDIALOG_H
#define MAINDIALOG_H

#include <QDialog>

class Reelbeam;

class MainDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MainDialog(Reelbeam *pReelbeam, QWidget *parent = nullptr);
    ~MainDialog() override;

private:
    Reelbeam *m_pReelbeam;
};

#endif // MAINDIALOG_H
