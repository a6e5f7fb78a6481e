#pragma once
// The split/join window: names a file, chooses a part size or a part count, shows the
// estimates, and runs a split or a join with its progress and timing.
#include <QElapsedTimer>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class ctlProgress;
struct OpenDialogResult;
struct RunResult;
struct RunTexts;
namespace SplitJob
{
class Plan;
}

class frmsplit : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmsplit(QWidget* parent = nullptr);
    ~frmsplit() override;

    static constexpr const char* Caption = "File Split/Join";

    // Splits as planned with the window busy; true after a complete run.
    bool SplitFiles(const SplitJob::Plan& plan);
    // Rebuilds target from its parts with the window busy; true after a complete run.
    bool JoinFiles(const QString& target);
    // True while a split or join is running (the join lets events through between parts).
    bool isRunning() const { return m_running; }

    // Takes path as if it had been chosen with Browse: a dropped file, or the one the program
    // was started with. Nothing happens while a run goes on.
    void openFile(const QString& path);

public slots:
    void mnuBrowse_Click();
    void mnuSplit_Click();
    void mnujoin_Click();
    void mnuVerify_Click();
    void mnuclose_Click();
    // Stops a running split or join, as the command line's Ctrl-C does.
    void mnuCancel_Click();
    void optSplit_Click(int index);
    // Refreshes the two run entries from what is on disk, then the estimates.
    void txtFileName_Change();
    void cmbSplitSize_Change();
    void cmbSplitSize_Click();
    void txtSplitCount_Change();
    void UpdateEstimates();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void Form_Load();
    void Form_QueryUnload();
    void takeChosenFile(const OpenDialogResult& result);
    // The name in the box as a drop would give it: ~ expanded, a part's name its target's.
    void takeTypedName();
    // What the name in the box will mean when a run starts.
    QString meantName() const;

    bool fileExists() const;
    bool countMode() const;
    void setSplitEntry(bool enabled);
    void fileReadError(const QString& text);
    void setBusy();
    void restoreWindow();
    void closeIfAsked();
    void showOutcome(const RunResult& result, const RunTexts& texts, const QDateTime& start,
                     double startClock);
    // A run that failed says why in a message box.
    void tellFailure(const RunResult& result);
    // The bar and the statistics as before any run.
    void clearRunStatus();
    void showStart(const QDateTime& start);
    void showFinish(const QDateTime& start, double startClock);
    void setFileCount(const QString& text);
    // A failure's fixed text in the count label, its cause as the label's tool tip and on
    // standard error.
    void showFailure(const QString& text, const QString& cause);
    // During a run the screen and the event loop get the texts and the bar at most every few
    // milliseconds, from the part the run has reached; the end of a run shows everything at
    // once.
    static constexpr qint64 PaintIntervalNs = 15'000'000;
    static constexpr qint64 SplitYieldIntervalNs = 50'000'000;
    struct RunPacer {
        // True at most once an interval: faster than the paint interval a person sees no
        // difference, and a run of many small parts would spend most of its time painting.
        bool due(qint64 intervalNs);

    private:
        QElapsedTimer m_clock;
    };
    // How they get there: a split repaints the count label and the bar itself; a join's
    // yield paints them, together with everything else that waits, so a join that repainted
    // them as well would paint them twice.
    enum class Shown { ByRepaint, AtYield };
    // Text and value reach the label and the bar only when they are painted: building and
    // setting a text that no one sees, for each of thousands of parts, costs a tiny part's run
    // more than its bytes. takeShown() gives them what the run has reached.
    void showPartCount(int n, int total, Shown shown);
    void takeShown();
    void yieldBetweenParts();
    void yieldDuringSplit();
    // The bar counts bytes of a run scaled into its 32-bit range; see RunFigures.
    int startProgress(qint64 totalBytes);
    void addProgress(qint64 bytes, Shown shown);
    bool deleteModeChecked() const;

    QLabel* lblFileName = nullptr;
    QLineEdit* txtFileName = nullptr;
    QCheckBox* chkDeleteParts = nullptr;
    QCheckBox* chkChecksums = nullptr;
    QLabel* lblSplitSize = nullptr;
    QLabel* lblSplitCount = nullptr;
    QRadioButton* optSplit_0 = nullptr;
    QComboBox* cmbSplitSize = nullptr;
    QLineEdit* txtSplitCount = nullptr;
    QRadioButton* optSplit_1 = nullptr;
    ctlProgress* ctlProgress1 = nullptr;
    QGroupBox* fraEst = nullptr;
    QLabel* lblEstFileCount = nullptr;
    QLabel* lblEstFileSize = nullptr;
    QGroupBox* fraStats = nullptr;
    QLabel* lblFileCount = nullptr;
    QLabel* lblStart = nullptr;
    QLabel* lblFinish = nullptr;
    QLabel* lblElapsed = nullptr;

    QAction* mnuBrowse = nullptr;
    QAction* mnuSplit = nullptr;
    QAction* mnujoin = nullptr;
    QAction* mnuVerify = nullptr;
    QAction* mnuclose = nullptr;
    QAction* mnuCancel = nullptr;

    bool m_running = false;
    bool m_closeWhenIdle = false;
    bool m_stopAsked = false;
    bool m_joining = false;
    RunPacer m_labelPacer;
    RunPacer m_barPacer;
    RunPacer m_yieldPacer;
    bool m_startYielded = false;
    int m_progressShift = 0;
    qint64 m_progressDone = 0;
    bool m_progressWaiting = false; // m_progressDone is not on the bar yet
    int m_countPart = 0;            // the count not in the label yet; 0: none waits
    int m_countTotal = 0;
};
