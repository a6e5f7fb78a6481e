#pragma once
// The password dialog: asks twice and hands back the confirmed entry. Each opening is a new
// dialog (shown with exec()); it deletes itself when it closes.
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

    // Opens a new dialog modally over parent and returns what was confirmed in it: empty when
    // it was closed without a confirmation or two empty entries were confirmed.
    // One byte per character (Latin-1), as the 1.26 format takes it.
    static QByteArray ask(QWidget* parent);
    // The same as typed, for the age format, which takes its UTF-8 bytes.
    static QString askText(QWidget* parent);

signals:
    // Two equal entries were confirmed; the dialog closes next.
    void confirmed(const QByteArray& password);
    // The same entry as typed, sent just before confirmed().
    void confirmedText(const QString& password);

public slots:
    void Command1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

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
