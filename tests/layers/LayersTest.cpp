// The layers as docs/ARCHITECTURE.md draws them, checked on the sources: a
// file of a layer includes from its own layer and from those it may use, and
// never from one above it. A new include that crosses the map fails here,
// naming the file, the line and the layer it reached.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <set>

namespace {

// Each layer's folder and the layers its files may include (their own is
// always allowed). The Kvex framework (textures, scene, stage, animation)
// refers to itself both ways; everything else only points down.
const std::map<QString, std::set<QString>>& layers()
{
    static const std::map<QString, std::set<QString>> map = {
        {QStringLiteral("sound"), {}},
        {QStringLiteral("textures"), {}},
        {QStringLiteral("scene"), {"textures", "stage"}},
        {QStringLiteral("stage"), {"textures", "scene", "animation"}},
        {QStringLiteral("animation"), {"textures", "scene", "stage"}},
        {QStringLiteral("effects"), {"textures", "scene", "stage", "animation", "sound"}},
        {QStringLiteral("show"), {"textures", "scene", "stage", "animation", "effects", "sound"}},
        {QStringLiteral("export/media"), {"sound"}},
        {QStringLiteral("export/draw"), {"export/media", "show", "effects", "stage", "scene", "textures", "sound"}},
        {QStringLiteral("export/join"), {"export/media"}},
        {QStringLiteral("export"),
         {"export/media", "export/draw", "export/join", "show", "effects", "stage", "textures", "sound"}},
        {QStringLiteral("desktop/awake"), {"stage"}},
        {QStringLiteral("desktop/mpris"), {"show"}},
        {QStringLiteral("desktop/service"), {"show", "stage", "sound"}},
        {QStringLiteral("programs"),
         {"desktop/awake", "desktop/mpris", "desktop/service", "export", "export/media", "show", "effects", "stage",
          "scene", "textures", "sound"}},
    };
    return map;
}

// The deepest layer whose folder holds `path` (a path from the tree's root);
// empty for one outside every layer (tests, tools, the generated code).
QString layerOf(const QString& path)
{
    QString best;
    for (const auto& [folder, uses] : layers()) {
        Q_UNUSED(uses);
        if (path.startsWith(folder + QLatin1Char('/')) && folder.size() > best.size())
            best = folder;
    }
    return best;
}

} // namespace

class LayersTest : public QObject
{
    Q_OBJECT

private slots:
    void noLayerIncludesOneAboveIt()
    {
        const QString root = qEnvironmentVariable("KALMORIX_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        const QRegularExpression include(QStringLiteral("^#include \"([^\"]+)\""),
                                         QRegularExpression::MultilineOption);
        QStringList crossings;
        int files = 0;
        for (const auto& [folder, uses] : layers()) {
            Q_UNUSED(uses);
            QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                            QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next().mid(root.size() + 1);
                const QString layer = layerOf(path);
                if (layer != folder)
                    continue;
                ++files;
                QFile file(it.filePath());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                const QString text = QString::fromUtf8(file.readAll());
                for (auto match = include.globalMatch(text); match.hasNext();) {
                    const QRegularExpressionMatch found = match.next();
                    const QString target = layerOf(found.captured(1));
                    if (target.isEmpty() || target == layer || layers().at(layer).count(target))
                        continue;
                    const int line = int(text.left(found.capturedStart()).count(QLatin1Char('\n'))) + 1;
                    crossings << QStringLiteral("%1:%2 includes %3 (%4 may not use %5)")
                                     .arg(path)
                                     .arg(line)
                                     .arg(found.captured(1), layer, target);
                }
            }
        }
        // Every layer's folder was read (a moved folder is not silently skipped).
        QVERIFY2(files > 100, qPrintable(QString::number(files)));
        QVERIFY2(crossings.isEmpty(), qPrintable(crossings.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(LayersTest)
#include "LayersTest.moc"
