/*
 * Holds its child widgets as plain pointers that are null until the constructor creates them with
 * the window as parent, so Qt deletes them along with it.
 */
#pragma once
// The About window: credits beside a picture on one black panel.
#include <QWidget>

class QLabel;
class QPushButton;

class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    // Both texts are read through QLatin1String, so keep them to plain ASCII.
    static constexpr const char* Caption = "About Bravik  2000";
    static constexpr const char* Greetings =
        "Anouk - Teodor - Halvard - Yseult - Bramwell - Marisol - Dorrik - the night shift";

public slots:
    void Command1_Click();

private:
    QPushButton* Command1 = nullptr;
    QLabel* Picture1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
};
