#pragma once
// The main window: a picture under the menu that opens every other window.
#include <QMainWindow>
#include <QPointer>

class Form1;
class frmBrowser;
class QAction;
class QLabel;

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    static constexpr const char* Caption = "Bravik  2000 v1.26";

public slots:
    void mnuFileExit_Click();
    void mnuHelp_Click();
    void mnuAbout_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void Form_Load();
    void centreOnScreen();

    QPointer<Form1> aboutWindow;
    QPointer<frmBrowser> helpWindow;
    QLabel* Picture1 = nullptr;
};
