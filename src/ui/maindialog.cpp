#include "maindialog.h"

MainDialog::MainDialog(Reelbeam *pReelbeam, QWidget *parent)
    : QDialog(parent)
    , m_pReelbeam(pReelbeam)
{
}

MainDialog::~MainDialog() = default;
