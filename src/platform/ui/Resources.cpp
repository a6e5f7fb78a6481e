#include "platform/ui/Resources.h"

// Q_INIT_RESOURCE must be used outside any namespace; the resources sit in a static library.
static void ensureResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)done;
}

namespace
{
// An icon drawn at 32 and at 16 pixels: the images <stem>32.png and <stem>16.png.
QIcon iconOf(const QString& stem)
{
    ensureResources();
    QIcon icon;
    icon.addFile(stem + QLatin1String("32.png"), QSize(32, 32));
    icon.addFile(stem + QLatin1String("16.png"), QSize(16, 16));
    return icon;
}
} // namespace

namespace Resources
{

QIcon applicationIcon()
{
    return iconOf(QStringLiteral(":/images/crystal"));
}

QPixmap mainPicture()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/images/main.jpg"));
}

QIcon helpIcon()
{
    return iconOf(QStringLiteral(":/images/question"));
}

QPixmap aboutPicture()
{
    ensureResources();
    return QPixmap(QStringLiteral(":/images/about.png"));
}

} // namespace Resources
