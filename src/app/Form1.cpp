/*
 * Lays out a fixed-size black window with an Ok button, a picture and four text labels, all placed
 * in twips through Geometry. The constructor does all the work: it creates the button first,
 * builds each label through one shared helper, then chains the tab order and sets focus, Enter and
 * Escape handling. After that the only action left is the button's click, which closes the window.
 */
#include "app/Form1.h"

#include "platform/ui/EnterKey.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowSetup.h"

#include <QLabel>
#include <QPushButton>

#ifndef BRAVIK_VERSION
// Used when the build passes no version; Label4 then reads "Version unknown".
#define BRAVIK_VERSION "unknown"
#endif

namespace
{
QLabel* whiteOnBlack(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    // Without this a child label does not paint its own background, and the black set in the
    // palette would not show.
    label->setAutoFillBackground(true);
    // The places suit a narrow system font; a wider one gets the room its line needs.
    if (label->sizeHint().width() > label->width())
        label->resize(label->sizeHint().width(), label->height());
    return label;
}
} // namespace

Form1::Form1(QWidget* parent) : QWidget(parent, WindowSetup::fixedFlags())
{
    WindowSetup::prepare(*this, "Form1", QLatin1String(Caption), Resources::helpIcon());
    setFixedSize(Geometry::twipsSize(5415, 2430));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    // Created in tab order: the button first, so it is where the focus starts.
    Command1 = new QPushButton(tr("Ok"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Geometry::twipsRect(4200, 2160, 975, 255));
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    Picture1 = whiteOnBlack(this, "Picture1", QString(), Geometry::twipsRect(3000, 0, 2295, 2175));
    Picture1->setPixmap(Resources::aboutPicture());

    Label1 = whiteOnBlack(this, "Label1", tr("Coded By tovrin"),
                          Geometry::twipsRect(120, 360, 1335, 255));
    Label2 =
        whiteOnBlack(this, "Label2", tr("Greetz to :"), Geometry::twipsRect(120, 840, 735, 255));
    Label3 = whiteOnBlack(this, "Label3", QString(), Geometry::twipsRect(240, 1200, 2535, 855));
    Label3->setWordWrap(true);
    // Set after the helper has run on an empty text. Given there, the long line would have been
    // measured unwrapped and the label widened past its place; this way it keeps its width and
    // wraps.
    Label3->setText(QLatin1String(Greetings));
    // Beside the button: which build a report of a fault is about.
    Label4 = whiteOnBlack(this, "Label4", tr("Version %1").arg(QStringLiteral(BRAVIK_VERSION)),
                          Geometry::twipsRect(120, 2160, 1335, 255));

    // Each call places its second widget right after its first, so the pairs must follow on from
    // one another to form one chain.
    setTabOrder(Command1, Picture1);
    setTabOrder(Picture1, Label1);
    setTabOrder(Label1, Label2);
    setTabOrder(Label2, Label3);
    setTabOrder(Label3, Label4);
    Command1->setFocus();
    EnterKey::pressesFocusedButton(this);
    WindowSetup::closesOnEscape(*this);

    WindowSetup::centreWhenShown(*this);
}

void Form1::Command1_Click()
{
    close();
}
