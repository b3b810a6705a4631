#pragma once

#include <QDialog>

class CQX742;
class QLabel;
class QPushButton;

// The version dialog "QX-742 Tool バージョン情報": the application's version and, while the
// controller is connected, its firmware version.
class frmVersion : public QDialog {
    Q_OBJECT
public:
    explicit frmVersion(CQX742* device, QWidget* parent = nullptr);

    QString ApplicationVersionText() const;
    QString FirmwareVersionText() const;
    QPushButton* OkButton() const { return mCmdOK; }

    // The application's version as major.minor.revision.
    static QString ApplicationVersion();

private:
    void Form_Load(CQX742* device);
    void FitTexts();

    QWidget* mPanel = nullptr;
    QLabel* mLblAppCaption = nullptr;
    QLabel* mLblFirmCaption = nullptr;
    QLabel* mLblAppVersion = nullptr;
    QLabel* mLblFirmVersion = nullptr;
    QPushButton* mCmdOK = nullptr;
};
