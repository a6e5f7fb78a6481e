/*
 * Loads the program's icons and pictures from its built-in Qt resources. Each public function
 * calls ensureResources() first, since a linker may drop a static library's resource registration
 * that nothing refers to.
 */
#include "platform/Resources.h"

// Q_INIT_RESOURCE must be used outside any namespace; the resources sit in a static library.
static void ensureResources()
{
    // The initialiser of a local static runs once, even with several threads calling, so later
    // calls register nothing again.
    static const bool done = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)done;
}

namespace Resources
{

QIcon applicationIcon()
{
    ensureResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/crystal32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/images/crystal16.png"), QSize(16, 16));
    return icon;
}

QPixmap mainPicture()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/images/main.jpg"));
}

QIcon helpIcon()
{
    ensureResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/question32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/images/question16.png"), QSize(16, 16));
    return icon;
}

QPixmap aboutPicture()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/images/about.png"));
}

} // namespace Resources
