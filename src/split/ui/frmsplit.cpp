#include "split/ui/frmsplit.h"

#include "controls/ProgressRules.h"
#include "controls/PropertyBag.h"
#include "controls/ctlProgress.h"
#include "platform/Clock.h"
#include "platform/FailureText.h"
#include "platform/FileCalls.h"
#include "platform/NumberForms.h"
#include "platform/Settings.h"
#include "platform/ui/EnterKey.h"
#include "platform/ui/FileDrop.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LeftoverNote.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowFonts.h"
#include "platform/ui/WindowSetup.h"
#include "split/JoinJob.h"
#include "split/PartNames.h"
#include "split/RunFigures.h"
#include "split/SplitJob.h"
#include "split/SplitRules.h"
#include "split/ui/basCommonDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>

#include <array>
#include <charconv>

namespace
{

// The client area: the original's, and a strip below for the checksum choice.
QSize clientSize()
{
    return Geometry::twipsSize(3975, 4710 + 300);
}

// The window's choices are a convenience for the next time: a store that cannot be written
// costs that time its defaults, never this run's work, so it is not reported.
void remember(const QString& key, const QString& value)
{
    (void)Settings::save(key, value);
}

const QString ReadErrorTitle = QStringLiteral("File Read Error");

// What the window shows around a split or join run.
const QString StartTimePrefix = QStringLiteral("Start Time: ");
const QString FinishTimePrefix = QStringLiteral("Finish Time: ");
const QString ElapsedTimePrefix = QStringLiteral("Elapsed Time: ");
const QString ElapsedTimeSuffix = QStringLiteral(" seconds");
const QString SplittingCaption = QStringLiteral("Splitting");
const QString FinishedSplittingCaption = QStringLiteral("Finished Splitting");
const QString JoiningCaption = QStringLiteral("Joining");
const QString FinishedJoiningCaption = QStringLiteral("Finished Joining");
const QString DeletingPartsCaption = QStringLiteral("Deleting parts");
// A run that ended early: the bar keeps how far it got, without a percentage that would look
// like a run still going.
const QString SplitFailedCaption = QStringLiteral("Split Failed");
const QString JoinFailedCaption = QStringLiteral("Join Failed");
const QString SplitStoppedCaption = QStringLiteral("Split Stopped");
const QString JoinStoppedCaption = QStringLiteral("Join Stopped");
const QString WriteErrorTitle = QStringLiteral("File Write Error");
const QString OverwriteTitle = QStringLiteral("Overwrite Warning");
const QString OutputExistsText = QStringLiteral("Join Count: Output File Exists");
const QString NoInputText = QStringLiteral("Join Count: No Input Files");
const QString JoinWriteErrorText = QStringLiteral("Join Count: Write Error");

// Made once for every part, so written out in one go rather than formatted.
QString countText(QLatin1StringView kind, int k, int total)
{
    std::array<char, 12> part, parts; // the digits of an int, with its sign
    const char* partEnd = std::to_chars(part.begin(), part.end(), k).ptr;
    const char* partsEnd = std::to_chars(parts.begin(), parts.end(), total).ptr;
    const QLatin1StringView of(" of ");
    QString text;
    text.reserve(kind.size() + of.size() + 2 * qsizetype(part.size()));
    text.append(kind)
        .append(QLatin1StringView(part.data(), partEnd))
        .append(of)
        .append(QLatin1StringView(parts.data(), partsEnd));
    return text;
}

QString splitCountText(int n, int total)
{
    return countText(QLatin1StringView("Split Count: "), n, total);
}

QString joinCountText(int k, int total)
{
    return countText(QLatin1StringView("Join Count: "), k, total);
}

} // namespace

// What the count label and the bar say after a run of each kind.
struct RunTexts {
    QString finished; // %1: the parts
    QString readError;
    QString writeError;
    QString stopped;
    QString finishedCaption;
    QString failedCaption;
    QString stoppedCaption;

    QString of(const RunResult& result) const
    {
        if (result.finished())
            return finished.arg(result.parts);
        if (result.interrupted())
            return stopped;
        return result.readError() ? readError : writeError;
    }
    QString captionOf(const RunResult& result) const
    {
        if (result.finished())
            return finishedCaption;
        return result.interrupted() ? stoppedCaption : failedCaption;
    }
};
namespace
{

const RunTexts SplitOutcome{QStringLiteral("Split Count: Finished (%1 Files)"),
                            QStringLiteral("Split Count: Read Error"),
                            QStringLiteral("Split Count: Write Error"),
                            QStringLiteral("Split Count: Stopped"),
                            FinishedSplittingCaption,
                            SplitFailedCaption,
                            SplitStoppedCaption};
const RunTexts JoinOutcome{QStringLiteral("File Count: Finished (%1 Files)"),
                           QStringLiteral("Join Count: Read Error"),
                           JoinWriteErrorText,
                           QStringLiteral("Join Count: Stopped"),
                           FinishedJoiningCaption,
                           JoinFailedCaption,
                           JoinStoppedCaption};

// "Output file (T) already exists." CR "Are you sure you want to overwrite it?"
QString overwriteQuestion(const QString& target)
{
    return QStringLiteral("Output file (") + target + QStringLiteral(") already exists.") +
           QChar(13) + QStringLiteral("Are you sure you want to overwrite it?");
}

// The window's words for what keeps a split or a join from starting.
QString refusalText(const Failure& f)
{
    return failureText(f, Wording::Window);
}

// A stored truth value; anything but "True" or "False" reads as False.
bool readTruth(const QString& stored)
{
    return SplitRules::trimBlanks(stored).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

// A stored check-box state: 0, 1 or 2 (greyed); anything else reads as 1, the default.
Qt::CheckState readCheckState(const QString& stored)
{
    const auto v = Numbers::wholeValue(stored);
    if (v && *v == 0)
        return Qt::Unchecked;
    if (v && *v == 2)
        return Qt::PartiallyChecked;
    return Qt::Checked;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    return label;
}

// A fixed caption sized to its text, from its place's top-left corner.
QLabel* makeSizedLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    QLabel* label = makeLabel(parent, name, text, place);
    label->resize(label->sizeHint());
    return label;
}

// The stand-in face may be wider than the original: grow a button to its text, never shrink.
void fitText(QWidget* w)
{
    w->resize(qMax(w->width(), w->sizeHint().width()), w->height());
}

// A label whose text changes while a run goes on: as wide as its frame allows and as tall as
// its font needs, so no text is cut off; of a fixed size, so a new text asks for no new layout
// of the window; plain text, so a new text is not searched for markup; and opaque, so
// repainting it at once does not repaint the frame behind it.
QLabel* makeStatusLabel(QWidget* frame, const char* name, const QString& text, int left, int top)
{
    QLabel* label =
        makeLabel(frame, name, text, Geometry::twipsRect(left, top, 3495 - 2 * left, 195));
    label->setFixedSize(label->width(), qMax(label->height(), label->sizeHint().height()));
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    return label;
}

void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
}

} // namespace

frmsplit::frmsplit(QWidget* parent) : QMainWindow(parent, WindowSetup::fixedFlags())
{
    WindowSetup::prepare(*this, "frmsplit", QLatin1String(Caption), Resources::applicationIcon());
    WindowSetup::centreWhenShown(*this);

    buildControls();
    buildMenu();
    EnterKey::pressesFocusedButton(this);
    FileDrop::install(
        txtFileName, [this](const QString& path) { openFile(path); },
        [this] { return !m_running; });
    Form_Load();
}

frmsplit::~frmsplit()
{
    // Hiding a window that goes takes the focus from the name box, which then reports its
    // editing finished to a window that is no longer whole.
    txtFileName->disconnect(this);
}

void frmsplit::buildControls()
{
    // The window's own face; every control takes it.
    setFont(WindowFonts::msSansSerif(8.25));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    using Geometry::twipsRect;

    lblFileName =
        makeSizedLabel(client, "lblFileName", tr("Filename:"), twipsRect(240, 240, 675, 195));
    txtFileName = new QLineEdit(client);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    txtFileName->setGeometry(twipsRect(240, 480, 3615, 285));

    chkDeleteParts = new QCheckBox(tr("&Delete Split Files after Joining Them"), client);
    chkDeleteParts->setObjectName(QStringLiteral("chkDeleteParts"));
    chkDeleteParts->setGeometry(twipsRect(120, 960, 2895, 255));
    fitText(chkDeleteParts);

    lblSplitSize = makeSizedLabel(client, "lblSplitSize", tr("Split Size (KB)"),
                                  twipsRect(1440, 1200, 990, 195));
    lblSplitCount =
        makeSizedLabel(client, "lblSplitCount", tr("Split Files"), twipsRect(2880, 1200, 660, 195));
    lblSplitCount->setEnabled(false);

    optSplit_0 = new QRadioButton(tr("File &Size"), client);
    optSplit_0->setObjectName(QStringLiteral("optSplit_0"));
    optSplit_0->setGeometry(twipsRect(120, 1320, 1095, 255));
    fitText(optSplit_0);
    optSplit_0->setChecked(true);

    cmbSplitSize = new QComboBox(client);
    cmbSplitSize->setObjectName(QStringLiteral("cmbSplitSize"));
    cmbSplitSize->setEditable(true);
    // Return in the box must not add the typed size to the list.
    cmbSplitSize->setInsertPolicy(QComboBox::NoInsert);
    cmbSplitSize->setGeometry(twipsRect(1440, 1440, 1335, 315));

    txtSplitCount = new QLineEdit(client);
    txtSplitCount->setObjectName(QStringLiteral("txtSplitCount"));
    txtSplitCount->setGeometry(twipsRect(2880, 1440, 855, 315));
    txtSplitCount->setEnabled(false);

    optSplit_1 = new QRadioButton(tr("File C&ount"), client);
    optSplit_1->setObjectName(QStringLiteral("optSplit_1"));
    optSplit_1->setGeometry(twipsRect(120, 1560, 1095, 255));
    fitText(optSplit_1);

    ctlProgress1 = new ctlProgress(client);
    ctlProgress1->setObjectName(QStringLiteral("ctlProgress1"));
    ctlProgress1->setGeometry(twipsRect(240, 1920, 3495, 255));
    {
        // The window's stored set for its bar; every other entry takes its reading default.
        PropertyBag bag;
        const QFont font = WindowFonts::msSansSerif(8.25);
        bag.write(QStringLiteral("appearance"), 1);
        bag.write(QStringLiteral("forecolor"), Progress::ButtonText);
        bag.write(QStringLiteral("backcolor"), Progress::ButtonFace);
        bag.write(QStringLiteral("fillcolor"), Progress::Blue);
        bag.write(QStringLiteral("captionstyle"), 2);
        bag.write(QStringLiteral("caption"), QString());
        bag.write(QStringLiteral("captionfont"), font);
        ctlProgress1->ReadProperties(bag);
    }

    fraEst = new QGroupBox(tr("Estimates"), client);
    fraEst->setObjectName(QStringLiteral("fraEst"));
    fraEst->setGeometry(twipsRect(240, 2280, 3495, 855));
    lblEstFileCount = makeStatusLabel(fraEst, "lblEstFileCount", tr("File Count:"), 120, 240);
    lblEstFileSize = makeStatusLabel(fraEst, "lblEstFileSize", tr("File Size:"), 120, 480);

    fraStats = new QGroupBox(tr("Statistics"), client);
    fraStats->setObjectName(QStringLiteral("fraStats"));
    fraStats->setGeometry(twipsRect(240, 3240, 3495, 1335));
    lblFileCount = makeStatusLabel(fraStats, "lblFileCount", tr("File Count:"), 120, 240);
    lblStart = makeStatusLabel(fraStats, "lblStart", tr("Start Time:"), 120, 480);
    lblFinish = makeStatusLabel(fraStats, "lblFinish", tr("Finish Time:"), 120, 720);
    lblElapsed = makeStatusLabel(fraStats, "lblElapsed", tr("Elapsed Time:"), 120, 960);

    // Below the statistics, in a strip the window grows by for it.
    chkChecksums = new QCheckBox(tr("&Write Checksums"), client);
    chkChecksums->setObjectName(QStringLiteral("chkChecksums"));
    chkChecksums->setGeometry(twipsRect(120, 4680, 2895, 255));
    fitText(chkChecksums);
    chkChecksums->setChecked(true);

    client->setFixedSize(clientSize());

    connect(txtFileName, &QLineEdit::textChanged, this, [this] {
        // What the window shows of a run belongs to the name it ran on.
        if (!m_running)
            clearRunStatus();
        txtFileName_Change();
    });
    // A typed name is read as a drop or Browse gives it once the user is done with it: while
    // typing, "notes.2" may be on its way to "notes.2023".
    connect(txtFileName, &QLineEdit::editingFinished, this, [this] {
        if (!m_running)
            takeTypedName();
    });
    connect(cmbSplitSize, &QComboBox::editTextChanged, this, &frmsplit::cmbSplitSize_Change);
    connect(cmbSplitSize, &QComboBox::activated, this, &frmsplit::cmbSplitSize_Click);
    // A name longer than the box shows from its start.
    connect(cmbSplitSize, &QComboBox::activated, this,
            [this] { cmbSplitSize->lineEdit()->setCursorPosition(0); });
    connect(txtSplitCount, &QLineEdit::textChanged, this, &frmsplit::txtSplitCount_Change);
    connect(optSplit_0, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optSplit_Click(0);
    });
    connect(optSplit_1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optSplit_Click(1);
    });
}

void frmsplit::buildMenu()
{
    QMenu* mnufile = menuBar()->addMenu(tr("&File"));
    mnufile->setObjectName(QStringLiteral("mnufile"));
    mnufile->menuAction()->setObjectName(QStringLiteral("mnufile"));
    mnuBrowse = mnufile->addAction(tr("&Browse"));
    mnuBrowse->setObjectName(QStringLiteral("mnuBrowse"));
    mnufile->addSeparator()->setObjectName(QStringLiteral("line"));
    mnuSplit = mnufile->addAction(tr("&Split File"));
    mnuSplit->setObjectName(QStringLiteral("mnuSplit"));
    mnujoin = mnufile->addAction(tr("&Join File"));
    mnujoin->setObjectName(QStringLiteral("mnujoin"));
    mnuVerify = mnufile->addAction(tr("&Verify Parts"));
    mnuVerify->setObjectName(QStringLiteral("mnuVerify"));
    mnuCancel = mnufile->addAction(tr("C&ancel"));
    mnuCancel->setObjectName(QStringLiteral("mnuCancel"));
    mnuCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    mnuCancel->setEnabled(false);
    mnufile->addSeparator()->setObjectName(QStringLiteral("line2"));
    mnuclose = mnufile->addAction(tr("&Close"));
    mnuclose->setObjectName(QStringLiteral("mnuclose"));

    connect(mnuBrowse, &QAction::triggered, this, &frmsplit::mnuBrowse_Click);
    connect(mnuSplit, &QAction::triggered, this, &frmsplit::mnuSplit_Click);
    connect(mnujoin, &QAction::triggered, this, &frmsplit::mnujoin_Click);
    connect(mnuVerify, &QAction::triggered, this, &frmsplit::mnuVerify_Click);
    connect(mnuclose, &QAction::triggered, this, &frmsplit::mnuclose_Click);
    connect(mnuCancel, &QAction::triggered, this, &frmsplit::mnuCancel_Click);

    setFixedSize(clientSize().width(), clientSize().height() + menuBar()->sizeHint().height());
}

void frmsplit::Form_Load()
{
    cmbSplitSize->clear();
    // What people split for, by name.
    for (const SplitRules::NamedSize& named : SplitRules::namedSizes())
        cmbSplitSize->addItem(named.name);
    cmbSplitSize->view()->setMinimumWidth(cmbSplitSize->view()->sizeHintForColumn(0) +
                                          2 * cmbSplitSize->view()->frameWidth());
    cmbSplitSize->setEditText(Settings::get(QStringLiteral("SplitSize"), QStringLiteral("1440")));
    txtSplitCount->setText(Settings::get(QStringLiteral("SplitCount"), QStringLiteral("2")));
    if (readTruth(Settings::get(QStringLiteral("SplitOption"), QStringLiteral("False"))))
        optSplit_1->setChecked(true);
    chkDeleteParts->setCheckState(
        readCheckState(Settings::get(QStringLiteral("DeleteParts"), QStringLiteral("1"))));
    chkChecksums->setChecked(
        !SplitRules::trimBlanks(Settings::get(QStringLiteral("Checksums"), QStringLiteral("True")))
             .startsWith(QLatin1String("False"), Qt::CaseInsensitive));
}

void frmsplit::Form_QueryUnload()
{
    remember(QStringLiteral("SplitSize"), cmbSplitSize->currentText());
    remember(QStringLiteral("SplitCount"), txtSplitCount->text());
    remember(QStringLiteral("SplitOption"),
             countMode() ? QStringLiteral("True") : QStringLiteral("False"));
    remember(QStringLiteral("Checksums"),
             chkChecksums->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    const Qt::CheckState state = chkDeleteParts->checkState();
    remember(QStringLiteral("DeleteParts"), state == Qt::Unchecked ? QStringLiteral("0")
                                            : state == Qt::Checked ? QStringLiteral("1")
                                                                   : QStringLiteral("2"));
}

void frmsplit::closeEvent(QCloseEvent* event)
{
    // Closing during a run stops it; the window goes once the run has cleaned up, since
    // closing at once would pull the window from under the run.
    if (m_running) {
        m_closeWhenIdle = true;
        m_stopAsked = true;
        event->ignore();
        return;
    }
    Form_QueryUnload();
    event->accept();
}

bool frmsplit::fileExists() const
{
    const QString name = meantName();
    return !name.isEmpty() && Files::isOrdinaryFile(name);
}

bool frmsplit::countMode() const
{
    return optSplit_1->isChecked();
}

void frmsplit::setSplitEntry(bool enabled)
{
    // During a run the entries stay disabled, whatever the name box says.
    if (!m_running)
        mnuSplit->setEnabled(enabled);
}

void frmsplit::fileReadError(const QString& text)
{
    MsgBox::show(this, text, MsgBox::OkOnly | MsgBox::Critical, ReadErrorTitle);
}

void frmsplit::optSplit_Click(int index)
{
    const bool count = index == 1;
    lblSplitCount->setEnabled(count);
    txtSplitCount->setEnabled(count);
    lblSplitSize->setEnabled(!count);
    cmbSplitSize->setEnabled(!count);
    UpdateEstimates();
}

void frmsplit::txtFileName_Change()
{
    // Explorer's "Copy as path" quotes the path: the quotes go when they stand around the
    // name of a file, unless they are part of a file's name themselves.
    if (const QString text = txtFileName->text();
        text.size() > 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')) &&
        Files::length(text) < 0 && Files::length(text.mid(1, text.size() - 2)) >= 0) {
        txtFileName->setText(text.mid(1, text.size() - 2)); // comes back here
        return;
    }
    if (!m_running) {
        const QString name = meantName();
        mnuSplit->setEnabled(fileExists());
        mnujoin->setEnabled(!name.isEmpty() && Files::isOrdinaryFile(partFileName(name, 1)));
    }
    UpdateEstimates();
}

void frmsplit::cmbSplitSize_Change()
{
    UpdateEstimates();
}

void frmsplit::cmbSplitSize_Click()
{
    UpdateEstimates();
}

void frmsplit::txtSplitCount_Change()
{
    UpdateEstimates();
}

void frmsplit::UpdateEstimates()
{
    const SplitRules::Estimates bare;
    setCaption(lblEstFileCount, bare.fileCount);
    setCaption(lblEstFileSize, bare.fileSize);
    if (txtFileName->text().isEmpty() || m_joining)
        return;
    if (!fileExists()) {
        setSplitEntry(false);
        return;
    }
    const qint64 length = qMax<qint64>(0, Files::length(meantName()));

    SplitRules::Estimates shown;
    if (!countMode()) {
        // A size the split cannot use still shows why; the entry waits for a size at all.
        const QString text = cmbSplitSize->currentText();
        shown = SplitRules::sizeEstimates(text, length);
        setSplitEntry(Numbers::isNumeric(text) || SplitRules::suffixedSize(text));
    } else {
        const QString text = txtSplitCount->text();
        if (!Numbers::isNumeric(text)) {
            setSplitEntry(false);
            return;
        }
        setSplitEntry(true);
        const QString trimmed = SplitRules::trimBlanks(text);
        if (trimmed != text)
            txtSplitCount->setText(
                trimmed); // runs these estimates once more, then this run goes on
        shown = SplitRules::countEstimates(trimmed, length);
    }
    setCaption(lblEstFileCount, shown.fileCount);
    setCaption(lblEstFileSize, shown.fileSize);
}

void frmsplit::mnuBrowse_Click()
{
    // The dialog would change the current directory under a running join.
    if (m_running)
        return;
    OpenDialogRequest& request = openDialogRequest();
    request.Filter = QStringLiteral("All Files (*.*)") + QChar(0) + QStringLiteral("*.*");
    request.InitialDir = Settings::get(QStringLiteral("InitDir"), QString());
    const OpenDialogResult result = ShowOpenDialog(this, true);
    if (result.Cancelled || result.Count < 1)
        return;
    takeChosenFile(result);
}

void frmsplit::openFile(const QString& path)
{
    if (m_running)
        return;
    // What the open dialog does for a choice: remember it for the next dialog and make its
    // folder the base of the bare name in the box.
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const OpenDialogResult result = CommonDialog::buildResult(true, {native}, QDir::separator());
    openDialogRequest().File = native;
    QDir::setCurrent(result.Folder);
    takeChosenFile(result);
}

void frmsplit::takeChosenFile(const OpenDialogResult& result)
{
    txtFileName->setText(
        SplitRules::targetOfPart(result.file(1), SplitRules::PartOnly::WhenPartOneExists));
    remember(QStringLiteral("InitDir"), result.Folder);
}

QString frmsplit::meantName() const
{
    return SplitRules::typedName(txtFileName->text());
}

void frmsplit::takeTypedName()
{
    const QString typed = txtFileName->text();
    const QString meant = SplitRules::typedName(typed);
    if (meant != typed)
        txtFileName->setText(meant);
}

void frmsplit::mnuSplit_Click()
{
    if (m_running)
        return;
    takeTypedName();
    const QString name = txtFileName->text();
    const bool byCount = countMode();
    const auto plan =
        SplitJob::prepare(name, byCount ? SplitRules::SplitBy::Count : SplitRules::SplitBy::Size,
                          byCount ? txtSplitCount->text() : cmbSplitSize->currentText());
    if (!plan) {
        const Failure& f = plan.error();
        switch (f.kind) {
        case FailureKind::InvalidValue:
            if (byCount) {
                txtSplitCount->setFocus();
                fileReadError(QStringLiteral("Please specify a valid number of files!"));
            } else {
                cmbSplitSize->setFocus();
                fileReadError(QStringLiteral("Please specify a valid split size!"));
            }
            return;
        case FailureKind::Empty:
        case FailureKind::SameFile:
            fileReadError(refusalText(f));
            return;
        default:
            txtFileName_Change();
            fileReadError(QStringLiteral("File Not Found (") + name + QLatin1Char(')'));
            return;
        }
    }
    if (plan->unknownParts() > 0) {
        const QString question =
            QStringLiteral("%1 file(s) named like parts of %2, from %3 on, were not made by a "
                           "split of it.")
                .arg(plan->unknownParts())
                .arg(name, plan->firstUnknown()) +
            QChar(13) + QStringLiteral("Are you sure you want to overwrite them?");
        // Enter must not replace files by accident.
        if (MsgBox::show(this, question, MsgBox::YesNo | MsgBox::Question | MsgBox::DefaultButton2,
                         OverwriteTitle) != MsgBox::Yes)
            return;
    }
    SplitFiles(*plan);
}

void frmsplit::mnujoin_Click()
{
    if (m_running)
        return;
    takeTypedName();
    const QString name = txtFileName->text();
    if (!name.isEmpty() && Files::isOrdinaryFile(partFileName(name, 1))) {
        JoinFiles(name);
        return;
    }
    txtFileName_Change();
    fileReadError(QStringLiteral("File Not Found (") + name + QLatin1Char(')'));
}

void frmsplit::mnuVerify_Click()
{
    if (m_running)
        return;
    takeTypedName();
    const QString name = txtFileName->text();
    const auto states = JoinJob::verify(name);
    if (!states) {
        const Failure& f = states.error();
        fileReadError(f.is(FailureKind::Missing) ? QStringLiteral("No checksum file (") + f.file +
                                                       QStringLiteral(") is beside the parts.")
                                                 : refusalText(f));
        return;
    }
    // Hundreds of parts: the summary first, then a list that scrolls, the bad parts on top.
    bool allOk = true;
    QStringList lines;
    for (const JoinJob::PartState& p : JoinJob::notOkFirst(*states)) {
        allOk = allOk && p.state == JoinJob::PartState::State::Ok;
        lines.append(p.part + QStringLiteral(": ") + JoinJob::stateText(p.state));
    }
    MsgBox::showList(this, JoinJob::verifySummary(*states), lines,
                     MsgBox::OkOnly | (allOk ? MsgBox::Information : MsgBox::Critical),
                     QStringLiteral("Verify Parts"));
}

void frmsplit::mnuclose_Click()
{
    close();
}

void frmsplit::mnuCancel_Click()
{
    // Asked nothing: the engines remove what is not whole, as after a failure.
    if (m_running)
        m_stopAsked = true;
}

void frmsplit::setFileCount(const QString& text)
{
    setCaption(lblFileCount, text);
    lblFileCount->repaint();
}

void frmsplit::showFailure(const QString& text, const QString& cause)
{
    // The label keeps its fixed text; the cause is there for whoever asks for it.
    setFileCount(text);
    lblFileCount->setToolTip(cause);
    if (!cause.isEmpty())
        qWarning("%s: %s", qUtf8Printable(text), qUtf8Printable(cause));
}

bool frmsplit::RunPacer::due(qint64 intervalNs)
{
    if (m_clock.isValid() && m_clock.nsecsElapsed() < intervalNs)
        return false;
    m_clock.start();
    return true;
}

void frmsplit::showPartCount(int n, int total, Shown shown)
{
    m_countPart = n;
    m_countTotal = total;
    if (shown == Shown::ByRepaint && m_labelPacer.due(PaintIntervalNs)) {
        takeShown();
        lblFileCount->repaint();
    }
}

void frmsplit::takeShown()
{
    if (m_countPart > 0) {
        setCaption(lblFileCount, m_joining ? joinCountText(m_countPart, m_countTotal)
                                           : splitCountText(m_countPart, m_countTotal));
        m_countPart = 0;
    }
    if (m_progressWaiting) {
        ctlProgress1->setValue(RunFigures::scaled(m_progressDone, m_progressShift));
        m_progressWaiting = false;
    }
}

void frmsplit::setBusy()
{
    m_stopAsked = false;
    mnuCancel->setEnabled(true);
    setCursor(Qt::WaitCursor);
    mnujoin->setEnabled(false);
    mnuSplit->setEnabled(false);
    txtSplitCount->setEnabled(false);
    cmbSplitSize->setEnabled(false);
    optSplit_0->setEnabled(false);
    optSplit_1->setEnabled(false);
}

void frmsplit::restoreWindow()
{
    m_running = false;
    m_joining = false;
    mnuCancel->setEnabled(false);
    txtFileName_Change();
    unsetCursor();
    if (countMode())
        txtSplitCount->setEnabled(true);
    else
        cmbSplitSize->setEnabled(true);
    optSplit_0->setEnabled(true);
    optSplit_1->setEnabled(true);
}

void frmsplit::closeIfAsked()
{
    m_running = false;
    if (m_closeWhenIdle) {
        m_closeWhenIdle = false;
        close();
    }
}

int frmsplit::startProgress(qint64 totalBytes)
{
    m_progressShift = RunFigures::progressShift(totalBytes);
    m_progressDone = 0;
    m_progressWaiting = false;
    m_countPart = 0;
    m_labelPacer = {};
    m_barPacer = {};
    m_yieldPacer = {};
    m_startYielded = false;
    return RunFigures::scaled(totalBytes, m_progressShift);
}

void frmsplit::addProgress(qint64 bytes, Shown shown)
{
    m_progressDone += bytes;
    m_progressWaiting = true;
    if (shown == Shown::ByRepaint && m_barPacer.due(PaintIntervalNs)) {
        ctlProgress1->setValue(RunFigures::scaled(m_progressDone, m_progressShift));
        m_progressWaiting = false;
        ctlProgress1->Refresh();
    }
}

void frmsplit::yieldBetweenParts()
{
    // The first yield shows the start of the run, and the pacing counts from the next one,
    // which shows the first part's count at once.
    if (!m_startYielded)
        m_startYielded = true;
    else if (!m_yieldPacer.due(PaintIntervalNs))
        return;
    takeShown();
    QCoreApplication::processEvents();
}

void frmsplit::yieldDuringSplit()
{
    // A split of many small parts calls in thousands of times a second; letting events through
    // that often would cost it its speed, while a key or the close box waits no longer than
    // this for an answer. The first call lets them through at once, before any part is written.
    if (!m_startYielded)
        m_startYielded = true;
    else if (!m_yieldPacer.due(SplitYieldIntervalNs))
        return;
    QCoreApplication::processEvents();
}

void frmsplit::clearRunStatus()
{
    // As the window opened: the bar empty and no run's texts. Typing a name calls in at every
    // key, and the labels need changing only once.
    if (lblFileCount->text() == tr("File Count:") && lblStart->text() == tr("Start Time:") &&
        ctlProgress1->Caption().isEmpty() && ctlProgress1->value() == 0)
        return;
    ctlProgress1->setCaptionStyle(2);
    ctlProgress1->setCaption(QString());
    ctlProgress1->setMax(100);
    ctlProgress1->setValue(0);
    setFileCount(tr("File Count:"));
    lblFileCount->setToolTip(QString());
    setCaption(lblStart, tr("Start Time:"));
    setCaption(lblFinish, tr("Finish Time:"));
    setCaption(lblElapsed, tr("Elapsed Time:"));
}

bool frmsplit::deleteModeChecked() const
{
    return chkDeleteParts->checkState() == Qt::Checked;
}

void frmsplit::showOutcome(const RunResult& result, const RunTexts& texts, const QDateTime& start,
                           double startClock)
{
    // After a failure the bar keeps its place and says the run ended, and the finish and
    // elapsed labels keep their earlier texts. The outcome's text replaces the count.
    m_countPart = 0;
    takeShown();
    ctlProgress1->setCaption(texts.captionOf(result));
    ctlProgress1->setCaptionStyle(1);
    // The bar draws a new caption only when it is given a value: the one it holds, or all of
    // it once finished.
    ctlProgress1->setValue(result.finished() ? ctlProgress1->Max() : ctlProgress1->value());
    // The last repaints of the run may have been skipped; what shows now is the true end.
    ctlProgress1->Refresh();
    if (result.interrupted()) {
        showFailure(texts.of(result), QString());
        return;
    }
    if (!result.finished()) {
        showFailure(texts.of(result), failureDetail(*result.failure));
        return;
    }
    setFileCount(texts.of(result));
    showFinish(start, startClock);
}

void frmsplit::tellFailure(const RunResult& result)
{
    // The user asked for a stop, and knows of it; any other end before the last part is told
    // in the system's own words, once the window takes input again.
    if (result.finished() || result.interrupted())
        return;
    MsgBox::show(this, failureDetail(*result.failure), MsgBox::OkOnly | MsgBox::Critical,
                 result.readError() ? ReadErrorTitle : WriteErrorTitle);
}

void frmsplit::showStart(const QDateTime& start)
{
    setCaption(lblStart, StartTimePrefix + Numbers::generalDate(start));
    // A run that fails shows no finish, and none of the run before it.
    setCaption(lblFinish, tr("Finish Time:"));
    setCaption(lblElapsed, tr("Elapsed Time:"));
}

void frmsplit::showFinish(const QDateTime& start, double startClock)
{
    const QDateTime finish = Clock::now();
    const double finishClock = ClockSeconds(finish);
    setCaption(lblFinish, FinishTimePrefix + Numbers::generalDate(finish));
    const double elapsed =
        RunFigures::elapsedSeconds(startClock, start.date(), finishClock, finish.date());
    setCaption(lblElapsed, ElapsedTimePrefix + Numbers::format(elapsed, QStringLiteral("#.00")) +
                               ElapsedTimeSuffix);
}

bool frmsplit::SplitFiles(const SplitJob::Plan& plan)
{
    if (m_running)
        return false;
    m_running = true;
    const QDateTime start = Clock::now();
    const double startClock = ClockSeconds(start);
    setBusy();
    showStart(start);
    lblFileCount->setToolTip(QString());

    // The source as it is now: the user may have taken a while over a question since the plan.
    ctlProgress1->setMax(startProgress(qMax<qint64>(0, Files::length(plan.source()))));
    ctlProgress1->setCaptionStyle(3);
    ctlProgress1->setCaption(SplittingCaption);
    ctlProgress1->setValue(0);
    // The split yields to nothing: what a closed menu or message box uncovered is painted now,
    // or it stays on the window until the end.
    repaint();

    // A local class shares the window's access to its own members.
    class Watcher : public SplitEngine::Observer
    {
    public:
        explicit Watcher(frmsplit& w) : m_w(w) {}
        void blockRead(qint64 bytes) override
        {
            m_w.addProgress(bytes, Shown::ByRepaint);
            m_w.yieldDuringSplit();
        }
        void partStarting(int n, int total) override
        {
            m_w.showPartCount(n, total, Shown::ByRepaint);
        }
        void yield() override { m_w.yieldDuringSplit(); }
        bool deleteMode() override { return m_w.deleteModeChecked(); }
        bool checksums() override { return m_w.chkChecksums->isChecked(); }
        bool cancelled() override { return m_w.m_stopAsked; }

    private:
        frmsplit& m_w;
    } watcher(*this);

    const LeftoverNote leftovers;
    const RunResult result = SplitJob::run(plan, watcher);
    showOutcome(result, SplitOutcome, start, startClock);
    restoreWindow();
    tellFailure(result);
    if (!result.scriptProblem.isEmpty())
        MsgBox::show(this, result.scriptProblem, MsgBox::OkOnly | MsgBox::Exclamation,
                     QStringLiteral("Join Script Not Written"));
    leftovers.tell(this);
    closeIfAsked();
    return result.finished();
}

bool frmsplit::JoinFiles(const QString& target)
{
    if (m_running || target.isEmpty())
        return false;
    m_running = true;
    lblFileCount->setToolTip(QString());
    // Events run between parts, and anything may change the current directory then; the
    // plan keeps to the files the name meant when it started.
    const auto plan = JoinJob::prepare(target);
    if (!plan) {
        // Nothing of an earlier run belongs to this refusal.
        clearRunStatus();
        const Failure& f = plan.error();
        switch (f.kind) {
        case FailureKind::Missing:
        case FailureKind::ListedMissing:
            setFileCount(NoInputText);
            break;
        case FailureKind::NotOrdinary:
            showFailure(JoinWriteErrorText, refusalText(f));
            MsgBox::show(this, refusalText(f), MsgBox::OkOnly | MsgBox::Critical,
                         QStringLiteral("File Write Error"));
            break;
        default:
            setFileCount(JoinOutcome.readError);
            fileReadError(refusalText(f));
            break;
        }
        closeIfAsked();
        return false;
    }
    if (plan->targetExists) {
        const int answer =
            MsgBox::show(this, overwriteQuestion(target),
                         MsgBox::YesNo | MsgBox::Question | MsgBox::DefaultButton2, OverwriteTitle);
        if (answer != MsgBox::Yes) {
            clearRunStatus();
            setFileCount(OutputExistsText);
            closeIfAsked();
            return false;
        }
    }
    const qint64 total = plan->total;
    const int max = startProgress(total);
    ctlProgress1->setCaptionStyle(3);
    ctlProgress1->setCaption(JoiningCaption);
    ctlProgress1->setValue(0);
    ctlProgress1->setMax(max);

    const QDateTime start = Clock::now();
    const double startClock = ClockSeconds(start);
    setBusy();
    showStart(start);
    // The estimates are a split's; a join has none to show.
    m_joining = true;
    UpdateEstimates();

    class Watcher : public JoinEngine::Observer
    {
    public:
        explicit Watcher(frmsplit& w) : m_w(w) {}
        void yield() override { m_w.yieldBetweenParts(); }
        void partJoined(int k, int total, qint64 written) override
        {
            m_w.addProgress(written, Shown::AtYield);
            m_w.showPartCount(k, total, Shown::AtYield);
        }
        bool deleteMode() override { return m_w.deleteModeChecked(); }
        bool cancelled() override { return m_w.m_stopAsked; }
        // Deleting thousands of parts takes seconds; the bar says why it stands still.
        void deletingParts() override
        {
            m_w.takeShown();
            m_w.ctlProgress1->setCaption(DeletingPartsCaption);
            m_w.ctlProgress1->Refresh();
        }

    private:
        frmsplit& m_w;
    } watcher(*this);

    const LeftoverNote leftovers;
    const RunResult result = JoinJob::run(*plan, watcher);
    showOutcome(result, JoinOutcome, start, startClock);
    restoreWindow();
    tellFailure(result);
    leftovers.tell(this);
    closeIfAsked();
    return result.finished();
}
