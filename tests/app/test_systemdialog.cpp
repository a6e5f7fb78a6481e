// Browse on Windows shows Windows' own file dialog, centred on the window that asked, and what
// the user types there reaches the window. Elsewhere Browse shows Qt's widget dialog, which
// test_opendialog, test_frmsplit and test_form3a drive.
#include "TestFiles.h"
#include "encode/ui/Form3a.h"
#include "split/ui/basCommonDialog.h"
#include "split/ui/frmsplit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>

namespace
{

// The dialog boxes of the system (class "#32770") that this process shows.
QList<HWND> systemBoxes()
{
    QList<HWND> boxes;
    EnumWindows(
        [](HWND w, LPARAM found) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            wchar_t className[16] = {};
            if (process == GetCurrentProcessId() && IsWindowVisible(w) &&
                GetClassNameW(w, className, 16) && lstrcmpW(className, L"#32770") == 0)
                reinterpret_cast<QList<HWND>*>(found)->append(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

QRect rectOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top));
}

QString classOf(HWND w)
{
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return QString::fromWCharArray(name);
}

// The dialog's file-name box: Windows' has it as the edit of a combo box (cmb13), Wine's as an
// edit of its own (edt1).
HWND fileNameBox(HWND box)
{
    if (HWND combo = GetDlgItem(box, 0x47c))
        return FindWindowExW(combo, nullptr, L"Edit", nullptr);
    HWND edit = GetDlgItem(box, 0x480);
    return edit && classOf(edit).compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0 ? edit
                                                                                          : nullptr;
}

} // namespace
#endif

class TestSystemDialog : public QObject
{
    Q_OBJECT
public:
    // Windows' dialog needs Qt's Windows platform, not the offscreen one of the other tests.
    static void initMain()
    {
#ifdef Q_OS_WIN
        qputenv("QT_QPA_PLATFORM", "windows");
#endif
    }

private slots:
    void initTestCase();
    void cleanup();
    void browse_data();
    void browse();

private:
    QTemporaryDir m_dir;
    QString m_home;
    QPointer<QWidget> m_window;
};

void TestSystemDialog::initTestCase()
{
#ifndef Q_OS_WIN
    QSKIP("Browse shows the system's own dialog on Windows alone");
#endif
    QVERIFY(m_dir.isValid());
    m_home = QDir::currentPath();
    // The windows store settings: under Wine in the prefix's registry, which the build lets this
    // test use in turn with the others that set XDG_CONFIG_HOME, starting from the key removed.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    TestFiles::writeFile(m_dir.filePath(QStringLiteral("film.avi")), "frames");
}

void TestSystemDialog::cleanup()
{
    delete m_window;
    // A choice makes its folder the current one, which Windows will not remove.
    QDir::setCurrent(m_home);
}

void TestSystemDialog::browse_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("shown");
    // The split window shows the bare name of its file; the encode window the whole path.
    QTest::newRow("split/join") << "frmsplit"
                                << "txtFileName"
                                << "film.avi";
    QTest::newRow("encode") << "Form3a"
                            << "txtFile" << m_dir.filePath(QStringLiteral("film.avi"));
}

void TestSystemDialog::browse()
{
#ifdef Q_OS_WIN
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, shown);
    std::function<void()> browse;
    if (window == QLatin1String("frmsplit")) {
        auto* w = new frmsplit;
        m_window = w;
        browse = [w] { w->findChild<QAction*>(QStringLiteral("mnuBrowse"))->trigger(); };
    } else {
        auto* w = new Form3a;
        m_window = w;
        browse = [w] { w->findChild<QPushButton*>(QStringLiteral("cmdBrowse"))->click(); };
    }
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Off the screen's centre, so that a box centred on the screen is not taken for one
    // centred on the window.
    const QRect screen = m_window->screen()->geometry();
    m_window->move(screen.center() - QPoint(120, 60) - m_window->rect().center());
    QTest::qWait(50);
    const auto owner = reinterpret_cast<HWND>(m_window->winId());
    const QRect ownerRect = rectOf(owner);

    // The dialog runs its own loop inside Browse: it is answered from a timer, as a person would.
    const QString typed = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("film.avi")));
    QRect boxRect;
    bool found = false, typedIn = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    connect(&poll, &QTimer::timeout, this, [&] {
        const QList<HWND> boxes = systemBoxes();
        if (boxes.isEmpty()) {
            if (waited.elapsed() > 20000) {
                poll.stop();
                // Qt's own dialog in its place would hold Browse open.
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
            return;
        }
        poll.stop();
        found = true;
        HWND dialog = boxes.first();
        boxRect = rectOf(dialog);
        HWND name = fileNameBox(dialog);
        if (!name) {
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        typedIn = true;
        // Typed key by key into the box, then Enter, which the dialog takes as Open.
        SetWindowTextW(name, L"");
        for (const QChar c : typed)
            PostMessageW(name, WM_CHAR, c.unicode(), 1);
        PostMessageW(name, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(name, WM_KEYUP, VK_RETURN, 1 | (1u << 30) | (1u << 31));
    });
    poll.start(20);
    QTimer::singleShot(0, this, browse);
    QTRY_VERIFY_WITH_TIMEOUT(!poll.isActive(), 30000);
    QVERIFY2(found, "no system dialog showed");
    QVERIFY2(typedIn, "the system dialog has no file-name box");
    // Browse has returned once the dialog is gone.
    QTRY_VERIFY_WITH_TIMEOUT(systemBoxes().isEmpty(), 10000);
    QTest::qWait(50);

    const QPoint off = boxRect.center() - ownerRect.center();
    QVERIFY2(qAbs(off.x()) <= 3 && qAbs(off.y()) <= 3,
             qPrintable(QStringLiteral("the dialog at %1,%2 %3x%4 is off the window's centre by "
                                       "%5,%6")
                            .arg(boxRect.x())
                            .arg(boxRect.y())
                            .arg(boxRect.width())
                            .arg(boxRect.height())
                            .arg(off.x())
                            .arg(off.y())));
    auto* edit = m_window->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    QTRY_COMPARE(edit->text(), shown);
#endif
}

QTEST_MAIN(TestSystemDialog)
#include "test_systemdialog.moc"
