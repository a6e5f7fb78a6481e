#pragma once
// The password dialog: asks twice and leaves the confirmed entry in Encoded::password().
// Each opening is a new dialog (shown with exec()); it deletes itself when it closes.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmPassword : public QDialog
{
    Q_OBJECT
public:
    explicit frmPassword(QWidget* parent = nullptr);
    ~frmPassword() override;

    static constexpr const char* Caption = "Password Verification";
    static constexpr const char* MismatchTitle = "Zelkor 1";

public slots:
    void Command1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();
    bool txtPassword_KeyPress(int key);
    bool txtPassCheck_KeyPress(int key);

    QLabel* Label1 = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtPassCheck = nullptr;
    QPushButton* Command1 = nullptr;
};
