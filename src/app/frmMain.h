#pragma once
// The main window: a picture under the menu that opens every other window.
#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class Form3a;
class frmsplit;

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    static constexpr const char* Caption = "Bravik  2000 v1.26";

public slots:
    void mnuenc_Click();
    void mnuFileSplit_Click();
    void mnuFileExit_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void Form_Load();
    void centreOnScreen();

    QLabel* Picture1 = nullptr;
    QPointer<Form3a> m_form3a;
    // The split/join window; closing deletes it, and the menu then makes a fresh one.
    QPointer<frmsplit> m_frmsplit;
    frmsplit* splitWindow();
};
