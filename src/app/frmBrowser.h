#pragma once
// The help window: the help page in an HTML view that follows the page's own links.
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

// Stands in for an embedded web browser: it is told an address as text and shows its own page
// when nothing can be loaded from there.
class HelpView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit HelpView(QWidget* parent = nullptr);

    // Shows the page at a local path given as text, from its top, loading it afresh.
    void navigate(const QString& address);
    QString address() const { return m_address; }

    // What the view shows for an address it cannot load.
    static QString cannotDisplayPage(const QString& address);
    static QUrl urlFor(const QString& address);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QString m_address;
    QUrl m_url;
};

class frmBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit frmBrowser(QWidget* parent = nullptr);

    static constexpr const char* Caption = "Quelvar Help";

    // The address is kept as given; only the view turns it into a URL.
    void Navigate(const QString& address);
    QString address() const;

private:
    HelpView* WebBrowser1 = nullptr;
};
