// The resources of the two Windows programs, read out of the built files as the loader and
// Explorer read them: the manifest that decides how Windows runs the program, and the version
// block that the file's properties and the "Apps" list show.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

#include <cstring>

namespace
{

// A little-endian number at offset, or 0 past the end (a broken file then fails the checks).
quint32 number(const QByteArray& bytes, qint64 offset, int size)
{
    if (offset < 0 || offset + size > bytes.size())
        return 0;
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// The resources of one type that are named by a number, each in its first language.
QMap<int, QByteArray> resourcesOf(const QString& path, int type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pe = file.readAll();
    if (!pe.startsWith("MZ"))
        return {};
    const quint32 header = number(pe, 0x3C, 4);
    if (pe.mid(header, 4) != QByteArray("PE\0\0", 4))
        return {};
    const quint32 sections = number(pe, header + 6, 2);
    const quint32 optionalSize = number(pe, header + 20, 2);
    const qint64 optional = header + 24;
    if (number(pe, optional, 2) != 0x20B) // a 64-bit program
        return {};
    // The data directories of a 64-bit program start 112 bytes in; resources are the third.
    const quint32 resourceRva = number(pe, optional + 112 + 2 * 8, 4);
    const auto offsetOf = [&](quint32 rva) -> qint64 {
        for (quint32 i = 0; i < sections; ++i) {
            const qint64 s = optional + optionalSize + 40 * i;
            const quint32 address = number(pe, s + 12, 4);
            const quint32 size = qMax(number(pe, s + 8, 4), number(pe, s + 16, 4));
            if (rva >= address && rva < address + size)
                return number(pe, s + 20, 4) + (rva - address);
        }
        return -1;
    };
    const qint64 root = offsetOf(resourceRva);
    if (root < 0)
        return {};
    // A directory's entries: its named ones first, then those with a number.
    const auto entries = [&](qint64 dir) {
        QList<QPair<quint32, quint32>> all;
        const quint32 count = number(pe, dir + 12, 2) + number(pe, dir + 14, 2);
        for (quint32 i = 0; i < count; ++i)
            all.append({number(pe, dir + 16 + 8 * i, 4), number(pe, dir + 20 + 8 * i, 4)});
        return all;
    };
    const quint32 Subdirectory = 0x80000000u;
    QMap<int, QByteArray> found;
    for (const auto& [typeName, typeAt] : entries(root)) {
        if (typeName != quint32(type) || !(typeAt & Subdirectory))
            continue;
        for (const auto& [id, idAt] : entries(root + (typeAt & ~Subdirectory))) {
            if (id & 0x80000000u || !(idAt & Subdirectory))
                continue;
            const auto languages = entries(root + (idAt & ~Subdirectory));
            if (languages.isEmpty() || languages.first().second & Subdirectory)
                continue;
            const qint64 data = root + languages.first().second;
            const qint64 at = offsetOf(number(pe, data, 4));
            const quint32 size = number(pe, data + 4, 4);
            if (at >= 0 && at + size <= pe.size())
                found.insert(int(id), pe.mid(at, size));
        }
    }
    return found;
}

// The texts of a version block (VS_VERSIONINFO): each node is its length, its value's length,
// its kind (1 for text), its key, then its value and its children, each at a multiple of 4.
void versionTexts(const QByteArray& block, qint64 at, qint64 end, QMap<QString, QString>* texts)
{
    while (at + 6 <= end) {
        const quint32 length = number(block, at, 2);
        const quint32 valueLength = number(block, at + 2, 2);
        const bool text = number(block, at + 4, 2) == 1;
        if (length < 6 || at + length > end)
            return;
        qint64 p = at + 6;
        QString key;
        while (p + 2 <= at + length && number(block, p, 2) != 0)
            key += QChar(char16_t(number(block, p, 2))), p += 2;
        p = (p + 2 + 3) & ~qint64(3);
        const qint64 valueBytes = text ? 2 * qint64(valueLength) : valueLength;
        if (text && valueLength > 0) {
            QString value;
            for (qint64 v = p; v + 2 <= p + valueBytes && number(block, v, 2) != 0; v += 2)
                value += QChar(char16_t(number(block, v, 2)));
            texts->insert(key, value);
        }
        const qint64 children = (p + valueBytes + 3) & ~qint64(3);
        versionTexts(block, children, at + length, texts);
        at = (at + length + 3) & ~qint64(3);
    }
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void manifest_data();
    void manifest();
    void version_data();
    void version();

private:
    static void programs();
};

void TestResources::initTestCase()
{
#ifndef Q_OS_WIN
    QSKIP("the resources are those of the Windows programs; tested in the Windows suite");
#endif
}

void TestResources::programs()
{
    QTest::addColumn<QString>("program");
    const QDir build(qEnvironmentVariable("BRAVIK_BINARY_DIR"));
    QTest::newRow("window program") << build.filePath(QStringLiteral("bravik2000.exe"));
    QTest::newRow("console twin") << build.filePath(QStringLiteral("bravik2000.com"));
}

void TestResources::manifest_data()
{
    programs();
}

void TestResources::manifest()
{
    QFETCH(QString, program);
    // RT_MANIFEST; the loader reads the one numbered 1, and there is no other to confuse it.
    const QMap<int, QByteArray> manifests = resourcesOf(program, 24);
    QCOMPARE(manifests.keys(), QList<int>{1});

    // Each element by its namespace and name: its attributes and its text.
    struct Element {
        QXmlStreamAttributes attributes;
        QString text;
    };
    QMultiMap<QString, Element> elements;
    QXmlStreamReader xml(manifests.value(1));
    QList<QString> open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString key = xml.namespaceUri().toString() + u'|' + xml.name().toString();
            open.append(key);
            elements.insert(key, {xml.attributes(), QString()});
        } else if (xml.isCharacters() && !xml.isWhitespace() && !open.isEmpty()) {
            elements.find(open.last())->text += xml.text().toString().trimmed();
        } else if (xml.isEndElement()) {
            open.removeLast();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    const QString asmV3 = QStringLiteral("urn:schemas-microsoft-com:asm.v3|");
    const QString compatibility = QStringLiteral("urn:schemas-microsoft-com:compatibility.v1|");
    const QString settings2005 =
        QStringLiteral("http://schemas.microsoft.com/SMI/2005/WindowsSettings|");
    const QString settings2016 =
        QStringLiteral("http://schemas.microsoft.com/SMI/2016/WindowsSettings|");

    // Started as the user who starts it: no request for an administrator.
    const auto level = elements.values(asmV3 + QStringLiteral("requestedExecutionLevel"));
    QCOMPARE(level.size(), 1);
    QCOMPARE(level.first().attributes.value(QStringLiteral("level")), QStringLiteral("asInvoker"));
    QCOMPARE(level.first().attributes.value(QStringLiteral("uiAccess")), QStringLiteral("false"));

    // Windows 10 and 11 (one id for both), so that neither runs it as for an older Windows.
    const auto systems = elements.values(compatibility + QStringLiteral("supportedOS"));
    QCOMPARE(systems.size(), 1);
    QCOMPARE(systems.first().attributes.value(QStringLiteral("Id")),
             QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));

    const auto longPaths = elements.values(settings2016 + QStringLiteral("longPathAware"));
    QCOMPARE(longPaths.size(), 1);
    QCOMPARE(longPaths.first().text, QStringLiteral("true"));

    // Per-monitor v2 first; a Windows 10 before 1607 knows only the older element.
    const auto awareness = elements.values(settings2016 + QStringLiteral("dpiAwareness"));
    QCOMPARE(awareness.size(), 1);
    QCOMPARE(awareness.first().text.split(u',').first().trimmed(), QStringLiteral("PerMonitorV2"));
    const auto fallback = elements.values(settings2005 + QStringLiteral("dpiAware"));
    QCOMPARE(fallback.size(), 1);
    QCOMPARE(fallback.first().text, QStringLiteral("true/pm"));
}

void TestResources::version_data()
{
    programs();
}

void TestResources::version()
{
    QFETCH(QString, program);
    // RT_VERSION, numbered 1.
    const QByteArray block = resourcesOf(program, 16).value(1);
    QVERIFY(!block.isEmpty());
    QMap<QString, QString> texts;
    versionTexts(block, 0, block.size(), &texts);

    QCOMPARE(texts.value(QStringLiteral("ProductName")), QStringLiteral("Bravik  2000"));
    QCOMPARE(texts.value(QStringLiteral("ProductVersion")), QStringLiteral("1.26"));
    QCOMPARE(texts.value(QStringLiteral("FileVersion")), QStringLiteral("1.26"));
    QCOMPARE(texts.value(QStringLiteral("OriginalFilename")), QFileInfo(program).fileName());
    // No company makes the program; its makers are named as the licence names them.
    QCOMPARE(texts.value(QStringLiteral("CompanyName")),
             QStringLiteral("The Bravik  2000 developers"));
    // The same holder as the licence the packages carry.
    QFile licence(qEnvironmentVariable("BRAVIK_SOURCE_DIR") + QStringLiteral("/LICENSE"));
    QVERIFY(licence.open(QIODevice::ReadOnly | QIODevice::Text));
    QString holder;
    while (!licence.atEnd() && holder.isEmpty())
        if (const QString line = QString::fromUtf8(licence.readLine()).trimmed();
            line.startsWith(QStringLiteral("Copyright")))
            holder = line;
    QVERIFY(holder.contains(QStringLiteral("The Bravik  2000 developers")));
    const QString copyright = texts.value(QStringLiteral("LegalCopyright"));
    QVERIFY2(copyright.startsWith(holder), qPrintable(copyright));
    QVERIFY2(copyright.contains(QStringLiteral("MIT")), qPrintable(copyright));
}

QTEST_GUILESS_MAIN(TestResources)
#include "test_resources.moc"
