#include "app/frmBrowser.h"

#include "platform/ui/Geometry.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowSetup.h"

#include <QDir>
#include <QVBoxLayout>

HelpView::HelpView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(true);
    // Links leave the page only for other local files; there is no web here.
    setOpenExternalLinks(false);
}

QUrl HelpView::urlFor(const QString& address)
{
    // A doubled separator (a folder given with a trailing one) would read as a host name.
    return QUrl::fromLocalFile(QDir::cleanPath(address));
}

void HelpView::navigate(const QString& address)
{
    m_address = address;
    m_url = urlFor(address);
    const bool samePage = source().adjusted(QUrl::RemoveFragment) == m_url;
    setSource(m_url);
    // The view would only scroll within a page it already shows; the file may have changed.
    if (samePage)
        reload();
}

QString HelpView::cannotDisplayPage(const QString& address)
{
    return QStringLiteral("<html><body>"
                          "<h2>The page cannot be displayed</h2>"
                          "<p>The page could not be found or read at this address:</p>"
                          "<p><b>%1</b></p>"
                          "<p>Check that the file exists and that it can be read.</p>"
                          "</body></html>")
        .arg(address.toHtmlEscaped());
}

QVariant HelpView::loadResource(int type, const QUrl& name)
{
    QVariant resource = QTextBrowser::loadResource(type, name);
    const bool isPage =
        type == QTextDocument::HtmlResource || type == QTextDocument::MarkdownResource;
    if (isPage && !resource.isValid()) {
        const bool navigated = name.adjusted(QUrl::RemoveFragment) == m_url;
        return cannotDisplayPage(navigated ? m_address
                                           : name.toDisplayString(QUrl::PreferLocalFile));
    }
    return resource;
}

frmBrowser::frmBrowser(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    WindowSetup::prepare(*this, "frmBrowser", QLatin1String(Caption), Resources::helpIcon());
    // A page is read more easily larger: the window grows, and never gets smaller than it opens.
    resize(Geometry::twipsSize(8295, 4080));
    setMinimumSize(size());

    WebBrowser1 = new HelpView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    const QRect view = Geometry::twipsRect(120, 120, 8055, 3855);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(view.left(), view.top(), width() - view.right() - 1,
                               height() - view.bottom() - 1);
    layout->addWidget(WebBrowser1);
    WebBrowser1->setGeometry(view); // where the layout puts it, before the first show
    WindowSetup::closesOnEscape(*this);

    WindowSetup::centreWhenShown(*this);
}

void frmBrowser::Navigate(const QString& address)
{
    WebBrowser1->navigate(address);
}

QString frmBrowser::address() const
{
    return WebBrowser1->address();
}
