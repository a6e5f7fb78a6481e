#include "encode/ui/Form3a.h"

#include "encode/EncodeJob.h"
#include "encode/EncodedFile.h"
#include "encode/ui/frmPassword.h"
#include "platform/FailureText.h"
#include "platform/FileCalls.h"
#include "platform/Settings.h"
#include "platform/ui/EnterKey.h"
#include "platform/ui/FileDrop.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LeftoverNote.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#ifdef Q_OS_WIN
#include "platform/ui/SystemDialog_win.h"
#endif
#include "platform/ui/WindowFonts.h"
#include "platform/ui/WindowSetup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

namespace
{
// Only the first this many bytes have their NULs shown; a later NUL ends the preview.
constexpr qsizetype NulShownUpTo = 5000;

// The hourglass for as long as the guard lives, so no early return leaves it behind.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
} // namespace

Form3a::Form3a(QWidget* parent) : QMainWindow(parent, WindowSetup::fixedFlags())
{
    WindowSetup::prepare(*this, "Form3a", QLatin1String(Caption), Resources::applicationIcon());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    const QFont font = WindowFonts::arial(9.75);

    Label1 = new QLabel(tr("File Path:"), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Geometry::twipsRect(360, 150, 855, 255));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label1->setFont(font);

    txtFile = new QLineEdit(client);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setGeometry(Geometry::twipsRect(1560, 120, 4455, 345));
    txtFile->setReadOnly(true);
    txtFile->setFont(font);
    QPalette pathPalette = txtFile->palette();
    pathPalette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    txtFile->setPalette(pathPalette);
    connect(txtFile, &QLineEdit::textChanged, this, &Form3a::txtFile_Change);

    Text1 = new QPlainTextEdit(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(Geometry::twipsRect(1560, 570, 4455, 1815));
    Text1->setReadOnly(true);
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Text1->setFocusPolicy(Qt::StrongFocus);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setFont(font);

    cmdBrowse = new QPushButton(tr("&Browse"), client);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setGeometry(Geometry::twipsRect(240, 570, 1215, 375));
    connect(cmdBrowse, &QPushButton::clicked, this, &Form3a::cmdBrowse_Click);

    cmdEncipher = new QPushButton(tr("&Encode"), client);
    cmdEncipher->setObjectName(QStringLiteral("cmdEncipher"));
    cmdEncipher->setGeometry(Geometry::twipsRect(240, 1050, 1215, 375));
    connect(cmdEncipher, &QPushButton::clicked, this, &Form3a::cmdEncipher_Click);

    cmdDecipher = new QPushButton(tr("&Decode"), client);
    cmdDecipher->setObjectName(QStringLiteral("cmdDecipher"));
    cmdDecipher->setGeometry(Geometry::twipsRect(240, 1530, 1215, 375));
    connect(cmdDecipher, &QPushButton::clicked, this, &Form3a::cmdDecipher_Click);

    // Below the buttons, as wide as they are; the list opens wide enough for its texts.
    cmbFormat = new QComboBox(client);
    cmbFormat->setObjectName(QStringLiteral("cmbFormat"));
    cmbFormat->setGeometry(Geometry::twipsRect(240, 2010, 1215, 375));
    // Short enough to stand whole in the closed box; the list below it is wider.
    cmbFormat->addItem(tr("age"));
    cmbFormat->addItem(tr("1.26 format (hides letters and digits only)"));
    cmbFormat->setItemData(0, tr("Encrypted: opens with this program or with age -d on any system"),
                           Qt::ToolTipRole);
    cmbFormat->setItemData(1, tr("For recipients with version 1.26: hides letters and digits only"),
                           Qt::ToolTipRole);
    cmbFormat->view()->setMinimumWidth(cmbFormat->view()->sizeHintForColumn(0) + 8);
    cmbFormat->setToolTip(tr("The format a new encode is written in; decode reads both"));
    cmbFormat->setCurrentIndex(Settings::get(QLatin1String(FormatKey), QLatin1String(AgeValue)) ==
                                       QLatin1String(LegacyValue)
                                   ? 1
                                   : 0);
    // A convenience for the next time: a store that cannot be written costs that time its
    // default, never this run's work, so it is not reported.
    connect(cmbFormat, &QComboBox::currentIndexChanged, this, [](int index) {
        (void)Settings::save(QLatin1String(FormatKey),
                             QLatin1String(index == 1 ? LegacyValue : AgeValue));
    });

    setTabOrder(cmbFormat, cmdDecipher);
    setTabOrder(cmdDecipher, cmdEncipher);
    setTabOrder(cmdEncipher, cmdBrowse);
    setTabOrder(cmdBrowse, Text1);
    setTabOrder(Text1, txtFile);
    EnterKey::pressesFocusedButton(this);
    // The path box is read-only, but a file dropped on it is taken as if browsed to.
    FileDrop::install(txtFile, [this](const QString& path) { openFile(path); });

    buildMenu();
    const QSize clientSize = Geometry::twipsSize(6315, 2790);
    client->setFixedSize(clientSize);
    setFixedSize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());

    Form_Load();
}

Form3a::~Form3a() = default;

void Form3a::buildMenu()
{
    QMenu* mnufile1 = menuBar()->addMenu(tr("&File"));
    mnufile1->setObjectName(QStringLiteral("mnufile1"));
    mnufile1->menuAction()->setObjectName(QStringLiteral("mnufile1"));

    mnuFileBrowse = mnufile1->addAction(tr("&Browse"));
    mnuFileBrowse->setObjectName(QStringLiteral("mnuFileBrowse"));
    connect(mnuFileBrowse, &QAction::triggered, this, &Form3a::cmdBrowse_Click);

    mnuFileEncipher = mnufile1->addAction(tr("&Encode File"));
    mnuFileEncipher->setObjectName(QStringLiteral("mnuFileEncipher"));
    connect(mnuFileEncipher, &QAction::triggered, this, &Form3a::cmdEncipher_Click);

    mnuFileDecipher = mnufile1->addAction(tr("&Decode File"));
    mnuFileDecipher->setObjectName(QStringLiteral("mnuFileDecipher"));
    connect(mnuFileDecipher, &QAction::triggered, this, &Form3a::cmdDecipher_Click);

    QAction* bar = mnufile1->addSeparator();
    bar->setObjectName(QStringLiteral("bar"));

    mnuclose = mnufile1->addAction(tr("&Close"));
    mnuclose->setObjectName(QStringLiteral("mnuclose"));
    connect(mnuclose, &QAction::triggered, this, &Form3a::mnuclose_Click);
}

void Form3a::Form_Load()
{
    cmdEncipher->setEnabled(false);
    mnuFileEncipher->setEnabled(false);
    cmdDecipher->setEnabled(false);
    mnuFileDecipher->setEnabled(false);
    txtFile->clear();
    // The first control in the tab order that is enabled.
    cmdBrowse->setFocus();
    WindowSetup::centreNow(*this);
}

void Form3a::txtFile_Change()
{
    const Encoded::HeaderState state = Encoded::headerTest(txtFile->text(), m_header);
    const bool plain = state == Encoded::HeaderState::Plain;
    const bool encoded = state == Encoded::HeaderState::Encoded;
    cmdEncipher->setEnabled(plain);
    mnuFileEncipher->setEnabled(plain);
    cmdDecipher->setEnabled(encoded);
    mnuFileDecipher->setEnabled(encoded);
}

QString Form3a::previewText(const QByteArray& head)
{
    QByteArray text = head;
    const qsizetype checked = qMin(text.size(), NulShownUpTo);
    char* bytes = text.data();
    for (qsizetype i = 0; i < checked; ++i)
        if (bytes[i] == '\0')
            bytes[i] = '\1';
    const qsizetype end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    return QString::fromLatin1(text);
}

QString Form3a::previewRead() const
{
    // The box would take any amount of text, but laying out a whole large file freezes the
    // window and needs several bytes of memory per byte of the file. PreviewLimit (16 KiB) is
    // far more than the window shows at once, keeps the read and the layout to a few
    // milliseconds, and is well past the 5000 bytes the NUL rule looks at.
    // Only a real file is read: a pipe or a device could block the window or never end.
    const QString path = txtFile->text();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    const auto head = Files::readHead(path, PreviewLimit);
    if (!head)
        return QString();
    return previewText(*head);
}

void Form3a::showPreview()
{
    QString preview;
    {
        WaitCursor wait;
        preview = previewRead();
    }
    Text1->setPlainText(preview);
    setWindowTitle(QStringLiteral("Encode - ") + txtFile->text());
}

void Form3a::cmdBrowse_Click()
{
    QFileDialog cdlOne(this, tr("Encode"));
    cdlOne.setObjectName(QStringLiteral("cdlOne"));
    // Windows' own dialog there, as its users know it; elsewhere Qt's, the same everywhere.
#ifndef Q_OS_WIN
    cdlOne.setOption(QFileDialog::DontUseNativeDialog);
#endif
    cdlOne.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name is accepted, including that of a file that does not exist.
    cdlOne.setFileMode(QFileDialog::AnyFile);
    cdlOne.setNameFilter(tr("All files (*.*)"));
    // "*.*" stands for every file; taken literally it would hide names without a dot.
    if (auto* model = cdlOne.findChild<QFileSystemModel*>())
        model->setNameFilters({});
#ifdef Q_OS_WIN
    // Centred on this window, where Qt places its own dialog.
    const SystemDialog::Placement placement(
        this, [](const QRect& owner, const QRect&, const QSize& box) {
            return owner.topLeft() +
                   QPoint((owner.width() - box.width()) / 2, (owner.height() - box.height()) / 2);
        });
#endif
    if (cdlOne.exec() == QDialog::Accepted && !cdlOne.selectedFiles().isEmpty())
        txtFile->setText(cdlOne.selectedFiles().constFirst());
    showPreview();
}

void Form3a::openFile(const QString& path)
{
    txtFile->setText(path);
    showPreview();
}

void Form3a::setActionsBusy()
{
    cmdEncipher->setEnabled(false);
    cmdDecipher->setEnabled(false);
    cmdBrowse->setEnabled(false);
    mnuFileEncipher->setEnabled(false);
    mnuFileDecipher->setEnabled(false);
    // Show the disabled buttons before the work keeps the window from painting.
    repaint();
}

void Form3a::runInPlace(Encoded::Direction direction)
{
    const bool decode = direction == Encoded::Direction::Decode;
    const Encoded::Format format = decode                           ? Encoded::formatOf(m_header)
                                   : cmbFormat->currentIndex() == 1 ? Encoded::Format::Legacy
                                                                    : Encoded::Format::Age;
    const QString password = frmPassword::askText(this);
    if (password.isEmpty())
        return;
    // The 1.26 format carries the password's digest; an age file is tried as a whole.
    if (decode && format == Encoded::Format::Legacy &&
        !Encoded::passwordCheck(m_header, password.toLatin1())) {
        showWrongPassword();
        return;
    }

    const QString path = txtFile->text();
    Status done = ok();
    const LeftoverNote leftovers;
    {
        // Until the new content has taken the file's place.
        WaitCursor wait;
        setActionsBusy();
        done = EncodeJob::run(direction, path, password, m_header, format);
    }
    // Whatever happened, the buttons follow what is on the disk now.
    txtFile_Change();
    cmdBrowse->setEnabled(true);
    showPreview();
    if (!done) {
        // Encoded anew under another password since the window read its header.
        if (done.error().is(FailureKind::WrongPassword))
            showWrongPassword();
        else
            MsgBox::show(this, Encoded::failureText(direction, done.error()), MsgBox::Critical,
                         QLatin1String(Caption));
    }
    leftovers.tell(this);
}

void Form3a::showWrongPassword()
{
    MsgBox::show(
        this,
        failureText(Failure::of(FailureKind::WrongPassword, txtFile->text()), Wording::Window),
        MsgBox::OkOnly | MsgBox::Exclamation, QLatin1String(Caption));
}

void Form3a::cmdEncipher_Click()
{
    runInPlace(Encoded::Direction::Encode);
}

void Form3a::cmdDecipher_Click()
{
    runInPlace(Encoded::Direction::Decode);
}

void Form3a::mnuclose_Click()
{
    close();
}
