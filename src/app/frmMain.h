#pragma once
// The main window: a picture under the menu that opens every other window.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class Form1;
class Form3a;
class frmBrowser;
class frmsplit;
class QLabel;

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    static constexpr const char* Caption = "Bravik  2000 v1.26";

    // The file the program was started with (the first of the arguments, if any): an encoded
    // file opens in the encode window, anything else in the split/join window, as if chosen
    // there with Browse, so that a part file names its target.
    void openArguments(const QStringList& arguments);

public slots:
    void mnuenc_Click();
    void mnuFileSplit_Click();
    void mnuFileExit_Click();
    void mnuHelp_Click();
    void mnuAbout_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void Form_Load();

    frmsplit* splitWindow();
    template <class W> W* owned(W* window);

    QLabel* Picture1 = nullptr;
    // The windows the menu opens; closing one deletes it, and the menu then makes a fresh one.
    QPointer<Form3a> m_form3a;
    QPointer<Form1> m_form1;
    QPointer<frmBrowser> m_frmBrowser;
    QPointer<frmsplit> m_frmsplit;
};
