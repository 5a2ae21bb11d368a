// The application manifest built into ZelvorCloudSetup.exe: the systems it claims to run on and the
// settings Windows reads from it before the program starts.
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString windowsSettings2016 = QStringLiteral("http://schemas.microsoft.com/SMI/2016/WindowsSettings");
const QString compatibility = QStringLiteral("urn:schemas-microsoft-com:compatibility.v1");

struct Manifest {
    QSet<QString> supportedOs;
    QString longPathAware; // empty when absent
};

Manifest readManifest() {
    Manifest m;
    QFile file(qEnvironmentVariable("ZELVOR_SOURCE_DIR") +
               QStringLiteral("/src/platform/windows/ZelvorCloudSetup.manifest"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QXmlStreamReader xml(&file);
    QStringList path; // element names from the root, to know where an element stands
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            if (xml.namespaceUri() == compatibility && xml.name() == QLatin1String("supportedOS"))
                m.supportedOs << xml.attributes().value(QStringLiteral("Id")).toString().toLower();
            if (xml.namespaceUri() == windowsSettings2016 && xml.name() == QLatin1String("longPathAware") &&
                path.mid(path.size() - 3, 2) ==
                    QStringList{QStringLiteral("application"), QStringLiteral("windowsSettings")})
                m.longPathAware = xml.readElementText().trimmed();
            if (xml.isEndElement()) // readElementText consumed the end
                path.removeLast();
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    if (xml.hasError())
        qFatal("manifest: %s", qPrintable(xml.errorString()));
    return m;
}

} // namespace

class TestManifest : public QObject {
    Q_OBJECT
private slots:
    // The Qt the program is built with runs on Windows 10 and 11 only; claiming older systems would
    // only let them start it to fail.
    void windows10And11Only() {
        QCOMPARE(readManifest().supportedOs,
                 QSet<QString>{QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")});
    }

    // Paths below the program folder may pass 260 characters (staging names add length); where
    // the system allows long paths, the program takes them.
    void longPathAware() { QCOMPARE(readManifest().longPathAware, QStringLiteral("true")); }
};

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
