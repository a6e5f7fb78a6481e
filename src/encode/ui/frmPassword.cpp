#include "encode/ui/frmPassword.h"

#include "encode/EncodeTexts.h"
#include "encode/EncodedFile.h"
#include "platform/ui/EnterKey.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowFonts.h"
#include "platform/ui/WindowSetup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QValidator>

#include <limits>

namespace
{
// Masks every typed character with an asterisk, whatever the platform style would use.
class AsteriskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The password is kept as single bytes; a character without a one-byte form would be
// stored as '?', so two different passwords could become the same one. Refuse it instead.
class SingleByteValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (const QChar c : input)
            if (c.unicode() > 0xFF)
                return Invalid;
        return Acceptable;
    }
};

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

frmPassword::frmPassword(QWidget* parent) : QDialog(parent, WindowSetup::fixedFlags(Qt::Dialog))
{
    WindowSetup::prepare(*this, "frmPassword", QLatin1String(Caption),
                         Resources::applicationIcon());
    // Centred on the screen, not over the window that opened it.
    WindowSetup::centreWhenShown(*this);
    setModal(true);
    setFixedSize(Geometry::twipsSize(4710, 1875));

    auto* style = new AsteriskStyle;
    style->setParent(this);
    auto* validator = new SingleByteValidator(this);
    const QFont boxFont = WindowFonts::timesNewRoman(12);

    Label1 = new QLabel(tr("Enter the password..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Geometry::twipsRect(120, 120, 4455, 255));

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(Geometry::twipsRect(120, 360, 4455, 315));

    Label2 = new QLabel(tr("Please enter the same password again..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Geometry::twipsRect(120, 720, 4455, 255));

    txtPassCheck = new QLineEdit(this);
    txtPassCheck->setObjectName(QStringLiteral("txtPassCheck"));
    txtPassCheck->setGeometry(Geometry::twipsRect(120, 960, 4455, 315));

    for (QLineEdit* box : {txtPassword, txtPassCheck}) {
        box->setStyle(style);
        box->setEchoMode(QLineEdit::Password);
        box->setFont(boxFont);
        box->setValidator(validator);
        // The password has no length limit of its own; the box's default would cut at 32767.
        box->setMaxLength(std::numeric_limits<int>::max());
        box->installEventFilter(this);
    }

    // Enter belongs to the boxes, so the button must never be the dialog's default.
    Command1 = new QPushButton(tr("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Geometry::twipsRect(600, 1440, 3495, 375));
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    connect(Command1, &QPushButton::clicked, this, &frmPassword::Command1_Click);

    setTabOrder(txtPassword, txtPassCheck);
    setTabOrder(txtPassCheck, Command1);
    txtPassword->setFocus();
    // Enter on the focused button confirms, as the boxes' own Enter does.
    EnterKey::pressesFocusedButton(this);
    // Escape rejects the dialog as its close box does (QDialog's own key), so nothing is
    // confirmed.

    Form_Load();
}

frmPassword::~frmPassword() = default;

void frmPassword::Form_Load()
{
    // Nothing is confirmed yet: the entry is handed back only through confirmed().
    txtPassword->clear();
    txtPassCheck->clear();
}

QByteArray frmPassword::ask(QWidget* parent)
{
    QByteArray typed;
    auto* dialog = new frmPassword(parent);
    connect(dialog, &frmPassword::confirmed, dialog,
            [&typed](const QByteArray& password) { typed = password; });
    dialog->exec(); // deletes the dialog when it closes
    return typed;
}

QString frmPassword::askText(QWidget* parent)
{
    QString typed;
    auto* dialog = new frmPassword(parent);
    connect(dialog, &frmPassword::confirmedText, dialog,
            [&typed](const QString& password) { typed = password; });
    dialog->exec(); // deletes the dialog when it closes
    return typed;
}

void frmPassword::Command1_Click()
{
    if (txtPassword->text() != txtPassCheck->text()) {
        MsgBox::show(this, EncodeTexts::PasswordsDiffer, MsgBox::OkOnly | MsgBox::Exclamation,
                     QLatin1String(MismatchTitle));
        return;
    }
    emit confirmedText(txtPassword->text());
    emit confirmed(txtPassword->text().toLatin1());
    accept();
}

bool frmPassword::txtPassword_KeyPress(int key)
{
    if (!isEnter(key))
        return false;
    txtPassCheck->setFocus(Qt::OtherFocusReason);
    return true;
}

bool frmPassword::txtPassCheck_KeyPress(int key)
{
    if (!isEnter(key))
        return false;
    Command1_Click();
    return true;
}

bool frmPassword::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == txtPassword)
            return txtPassword_KeyPress(key);
        if (watched == txtPassCheck)
            return txtPassCheck_KeyPress(key);
    }
    return QDialog::eventFilter(watched, event);
}
