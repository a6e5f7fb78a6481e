#include "platform/ui/WindowFonts.h"

#include <QStringList>

namespace WindowFonts
{

namespace
{
void registerStandIns()
{
    // Liberation and Arimo/Tinos share the metrics of the originals, so text keeps its width.
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                                   {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                                    QStringLiteral("Nimbus Roman"),
                                    QStringLiteral("DejaVu Serif")});
        QFont::insertSubstitutions(QStringLiteral("Arial"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
        // No face shares its metrics; these come closest in width, so labels keep their room.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)done;
}

QFont make(const QString& family, QFont::StyleHint hint, double pointSize)
{
    registerStandIns();
    QFont font(family);
    font.setStyleHint(hint);
    font.setPointSizeF(pointSize);
    return font;
}
} // namespace

QFont timesNewRoman(double pointSize)
{
    return make(QStringLiteral("Times New Roman"), QFont::Serif, pointSize);
}

QFont arial(double pointSize)
{
    return make(QStringLiteral("Arial"), QFont::SansSerif, pointSize);
}

QFont msSansSerif(double pointSize)
{
    return make(QStringLiteral("MS Sans Serif"), QFont::SansSerif, pointSize);
}

} // namespace WindowFonts
