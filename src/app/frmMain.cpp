#include "app/frmMain.h"

#include "app/Form1.h"
#include "app/HelpPage.h"
#include "app/frmBrowser.h"
#include "encode/EncodedFile.h"
#include "encode/ui/Form3a.h"
#include "encode/ui/frmPassword.h"
#include "platform/FileCalls.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowSetup.h"
#include "split/ui/frmsplit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>

// An ordinary window without a border: the taskbar lists it and window managers stack it like
// any other. A tool window would float above everything it opens.
frmMain::frmMain(QWidget* parent) : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QLatin1String(Caption));
    setWindowIcon(Resources::applicationIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setAutoFillBackground(true);
    client->setPalette(pal);
    setCentralWidget(client);

    // The picture box runs past the right edge and is clipped there.
    Picture1 = new QLabel(client);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(Geometry::twipsRect(960, 0, 6375, 3495));
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setAutoFillBackground(true);
    QPalette picturePal = Picture1->palette();
    picturePal.setColor(QPalette::Window, picturePal.color(QPalette::Base));
    Picture1->setPalette(picturePal);
    Picture1->setPixmap(Resources::mainPicture());
    // Without a title bar, the picture is where the window is taken to move it.
    WindowSetup::movesWindowByDragging(*Picture1);

    buildMenu();
    const QSize clientSize = Geometry::twipsSize(6525, 3600);
    client->setFixedSize(clientSize);
    setFixedSize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());

    Form_Load();
}

frmMain::~frmMain()
{
    // Deleting the windows runs no close handler, so nothing is written on the way out.
    delete m_form3a;
    delete m_form1;
    delete m_frmBrowser;
    delete m_frmsplit;
}

void frmMain::buildMenu()
{
    QMenu* mnuFile = menuBar()->addMenu(tr("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->menuAction()->setObjectName(QStringLiteral("mnuFile"));

    QAction* mnuenc = mnuFile->addAction(tr("&Encode / Decode"));
    mnuenc->setObjectName(QStringLiteral("mnuenc"));
    connect(mnuenc, &QAction::triggered, this, &frmMain::mnuenc_Click);

    QAction* mnuFileSplit = mnuFile->addAction(tr("Split / Join"));
    mnuFileSplit->setObjectName(QStringLiteral("mnuFileSplit"));
    connect(mnuFileSplit, &QAction::triggered, this, &frmMain::mnuFileSplit_Click);

    QAction* mnuFileBar = mnuFile->addSeparator();
    mnuFileBar->setObjectName(QStringLiteral("mnuFileBar"));
    QAction* mnuFileExit = mnuFile->addAction(tr("E&xit"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    connect(mnuFileExit, &QAction::triggered, this, &frmMain::mnuFileExit_Click);

    // Top-level entries without a drop-down: a click acts at once.
    QAction* mnuHelp = menuBar()->addAction(tr("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    connect(mnuHelp, &QAction::triggered, this, &frmMain::mnuHelp_Click);
    // F1 opens the help from every window of the program, not only this one.
    mnuHelp->setShortcut(QKeySequence::HelpContents);
    mnuHelp->setShortcutContext(Qt::ApplicationShortcut);
    QAction* mnuAbout = menuBar()->addAction(tr("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, &frmMain::mnuAbout_Click);
}

void frmMain::Form_Load()
{
    // Loaded hidden in this order: Form3a, Form1, frmBrowser, frmPassword, frmsplit.
    m_form3a = owned(new Form3a);
    m_form1 = owned(new Form1);
    m_frmBrowser = owned(new frmBrowser);
    // Loading the password dialog empties the password; it is never shown itself.
    new frmPassword(this);
    splitWindow(); // created hidden, so it reads its settings now
    WindowSetup::centreNow(*this);
}

template <class W> W* frmMain::owned(W* window)
{
    // Every window the menu opens stands above this one, which is never in their way.
    WindowSetup::ownedBy(*window, *this);
    return window;
}

void frmMain::openArguments(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return;
    const QFileInfo file(arguments.first());
    const QString path = file.absoluteFilePath();
    // Only an ordinary file is read: a pipe or a device could hold the start up for ever.
    QByteArray header;
    if (Encoded::headerTest(path, header) == Encoded::HeaderState::Encoded) {
        mnuenc_Click();
        m_form3a->openFile(path);
        return;
    }
    // A name that is not there yet is fine (its parts may be), but not a folder or a name in
    // a folder that does not exist.
    if (file.isDir() || !file.absoluteDir().exists()) {
        MsgBox::show(this,
                     QStringLiteral("File Not Found (") + arguments.first() + QLatin1Char(')'),
                     MsgBox::OkOnly | MsgBox::Critical, QStringLiteral("File Read Error"));
        return;
    }
    mnuFileSplit_Click();
    splitWindow()->openFile(path);
}

void frmMain::mnuenc_Click()
{
    // A closed encode window is gone; the next one starts empty.
    if (!m_form3a)
        m_form3a = owned(new Form3a);
    WindowSetup::bringToFront(*m_form3a);
}

frmsplit* frmMain::splitWindow()
{
    if (!m_frmsplit)
        m_frmsplit = owned(new frmsplit);
    return m_frmsplit;
}

void frmMain::mnuFileSplit_Click()
{
    frmsplit* w = splitWindow();
    WindowSetup::bringToFront(*w);
}

void frmMain::mnuFileExit_Click()
{
    // Ends the run at once: no other window is asked to close, so none writes anything.
    hide();
    QCoreApplication::exit(0);
}

void frmMain::mnuHelp_Click()
{
    if (!m_frmBrowser)
        m_frmBrowser = owned(new frmBrowser);
    m_frmBrowser->Navigate(HelpPage::address());
    WindowSetup::bringToFront(*m_frmBrowser);
}

void frmMain::mnuAbout_Click()
{
    if (!m_form1)
        m_form1 = owned(new Form1);
    WindowSetup::bringToFront(*m_form1);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // The window system's own close command ends the program as "Exit" does.
    event->ignore();
    mnuFileExit_Click();
}
