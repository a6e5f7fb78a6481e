#pragma once
// The encode window: pick a file, preview it, and encode or decode it.
#include "encode/EncodedFile.h"

#include <QMainWindow>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class Form3a : public QMainWindow
{
    Q_OBJECT
public:
    explicit Form3a(QWidget* parent = nullptr);
    ~Form3a() override;

    static constexpr const char* Caption = "Encode";
    // The settings key of the format a new encode is written in, and its two values.
    static constexpr const char* FormatKey = "EncodeFormat";
    static constexpr const char* AgeValue = "age";
    static constexpr const char* LegacyValue = "1.26";

    // The most of a file the preview box holds (see Form3a.cpp for why).
    static constexpr qint64 PreviewLimit = 16 * 1024;
    // The preview text of raw file bytes: NULs among the first 5000 bytes shown as code 1,
    // the first NUL after that ending the text.
    static QString previewText(const QByteArray& head);

    // Takes path as if it had been chosen with Browse: a dropped file, or the one the program
    // was started with.
    void openFile(const QString& path);

public slots:
    void cmdBrowse_Click();
    void cmdEncipher_Click();
    void cmdDecipher_Click();
    void mnuclose_Click();

private:
    void buildMenu();
    void Form_Load();
    void txtFile_Change();
    QString previewRead() const;
    void showPreview();
    void setActionsBusy();
    void runInPlace(Encoded::Direction direction);
    void showWrongPassword();

    // The first 16 bytes of the file as the last header test found them.
    QByteArray m_header;

    QLabel* Label1 = nullptr;
    QLineEdit* txtFile = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdEncipher = nullptr;
    QPushButton* cmdDecipher = nullptr;
    QComboBox* cmbFormat = nullptr; // entry 0 the age format, entry 1 the 1.26 one
    QAction* mnuFileBrowse = nullptr;
    QAction* mnuFileEncipher = nullptr;
    QAction* mnuFileDecipher = nullptr;
    QAction* mnuclose = nullptr;
};
