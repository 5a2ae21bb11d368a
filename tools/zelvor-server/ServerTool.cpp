#include "ServerTool.h"

#include "FolderTableStore.h"
#include "ServedOwner.h"

#include "DailySignature.h"
#include "DigitCode.h"
#include "ManifestBuild.h"
#include "PackageSignature.h"
#include "PrivateFile.h"
#include "ServerTableLock.h"
#include "SubscriptionTable.h"
#include "TableReplace.h"

#include "Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {
int Fail(const ToolContext& c, const QString& message) {
    *c.err << "zelvor-server: " << message << Qt::endl;
    return ExitFailed;
}

QString InFolder(const ToolContext& c, const QString& name) {
    return QDir(c.folder).filePath(name);
}

// A served file is replaced in one step, so the SFTP server never hands out half of it, and given
// to the folder's owner before it appears. It is written as "<file>.part-<id>" and renamed into
// place, not through a temporary file of Qt's: a tool killed meanwhile leaves a copy whose name
// tells what it is. PrepareServed writes the part and returns its path (empty on failure);
// PutServed renames it into place, so several files can be written first and put in place one
// right after the other.
QString PrepareServed(const QString& path, const QByteArray& data, QString* error) {
    const std::optional<ServedOwner> owner = ServedOwnerOf(QFileInfo(path).path(), error);
    if (!owner)
        return {};
    const QString part = path + QStringLiteral(".part-") + NewRunId();
    QFile f(part);
    QString why;
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !GiveTo(*owner, f.handle(), &why) ||
        f.write(data) != data.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(part, why.isEmpty() ? f.errorString() : why);
        f.remove();
        return {};
    }
    return part;
}

bool PutServed(const QString& part, const QString& path, QString* error) {
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("cannot rename %1 to %2: %3")
                     .arg(part, path, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(part);
        return false;
    }
    return true;
}

bool WriteServed(const QString& path, const QByteArray& data, QString* error) {
    const QString part = PrepareServed(path, data, error);
    return !part.isEmpty() && PutServed(part, path, error);
}

// The text of a signature file that vouches for `signature` and for the first signature the file
// at `path` holds now, so that a setup that fetched the file it signs before the publish or after
// it finds its signature either way.
QByteArray SignaturesWithPrevious(const QString& path, const QByteArray& signature) {
    QByteArray signatures = signature + '\n';
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        const QByteArray previous = old.readLine(1024).trimmed();
        if (!previous.isEmpty() && previous != signature)
            signatures += previous + '\n';
    }
    return signatures;
}

// writing: the command writes into the folder, so the tool must be able to give its files to the
// folder's owner (ServedOwner.h).
bool CheckFolder(const ToolContext& c, QString* error, bool writing = true) {
    if (c.folder.isEmpty()) {
        *error = QStringLiteral("no served folder: give --folder or tool/folder in the settings");
        return false;
    }
    if (!QFileInfo(c.folder).isDir()) {
        *error = QStringLiteral("the served folder %1 does not exist").arg(c.folder);
        return false;
    }
    if (!writing)
        return true;
    const std::optional<ServedOwner> owner = ServedOwnerOf(c.folder, error);
    return owner && CanWriteFor(*owner, c.folder, error);
}

// Runs change on the newest table (server form) under the table lock that the wizards take, and
// puts the result in place the way they do. change returns ExitOk to have the table replaced,
// anything else to leave it; with missingOk an absent table (neither it nor a complete copy is
// there) reaches change empty; one that cannot be read never does. prepare, when given, runs first
// under the lock and returns ExitOk to go on.
int ChangeTable(const ToolContext& c, const Settings& s, bool missingOk,
                const std::function<int(SubscriptionTable& stored, bool found)>& change,
                const std::function<int(FolderTableStore& store)>& prepare = {}) {
    FolderTableStore store(c.folder);
    // The stale time of the settings named on the command line: the wizards' settings file, not
    // whatever file the tool's own environment points at.
    ServerTableLock lock(store, s.tableFile, s.lockStaleSeconds);
    QString error;
    if (!lock.Acquire(&error))
        return Fail(c, QStringLiteral("the subscription table stays locked (%1); a setup may be uploading").arg(error));
    QTemporaryDir work;
    const QString local = work.filePath(QStringLiteral("table"));
    try {
        if (prepare) {
            if (const int prepared = prepare(store); prepared != ExitOk)
                return prepared;
        }
        SubscriptionTable stored;
        const TableReadResult read = ReadNewestTable(store, s.tableFile, local, stored, 0);
        if (!read.ok && !(missingOk && read.missing))
            return Fail(c, read.missing ? QStringLiteral("no subscription table %1 in %2: %3")
                                              .arg(s.tableFile, c.folder, read.error)
                                        : QStringLiteral(
                                              "cannot read the subscription table %1 in %2 (%3); it is left "
                                              "as it is, zelvor-server repair --dry-run shows its state")
                                              .arg(s.tableFile, c.folder, read.error));
        const qint64 base = stored.Generation();
        const int result = change(stored, read.ok);
        if (result != ExitOk)
            return result;
        if (ServerResult r = ReplaceTable(store, lock, s.tableFile, stored, base, read, local); !r)
            return Fail(c, r.error);
    } catch (const std::exception& e) {
        return Fail(c, QString::fromUtf8(e.what()));
    }
    return ExitOk;
}

QByteArray ReadPrivateKey(const ToolContext& c, QString* error) {
    if (c.privateKeyPath.isEmpty()) {
        *error = QStringLiteral("no package key: give --key or package/privateKeyFile in the settings");
        return {};
    }
    QFile f(c.privateKeyPath);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the package key %1: %2").arg(c.privateKeyPath, f.errorString());
        return {};
    }
    return f.readAll();
}
} // namespace

int InitCommand(const ToolContext& c, bool force) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error))
        return Fail(c, error);
    const QString path = InFolder(c, s.tableFile);
    const int result = ChangeTable(c, s, true, [&](SubscriptionTable& stored, bool found) {
        if (found && !force)
            return Fail(c, QStringLiteral("%1 exists already; --force replaces it with an empty table").arg(path));
        const qint64 generation = stored.Generation();
        stored.EmptyDataSet();
        stored.SetGeneration(generation);
        return int(ExitOk);
    });
    if (result == ExitOk)
        *c.out << "empty subscription table written: " << path << Qt::endl;
    return result;
}

int SignCommand(const ToolContext& c, const QDate& date) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error))
        return Fail(c, error);
    if (s.signatureKey.isEmpty())
        return Fail(c, QStringLiteral("no signature/key in the settings %1").arg(c.settingsPath));
    const QString path = InFolder(c, s.signatureFile);
    if (!WriteServed(path, DailySignatureFileText(date, s.signatureKey.toUtf8()).toLatin1(), &error))
        return Fail(c, error);
    *c.out << "signature for " << date.toString(Qt::ISODate) << " written: " << path << Qt::endl;
    return ExitOk;
}

int KeygenCommand(const ToolContext& c) {
    if (c.privateKeyPath.isEmpty())
        return Fail(c, QStringLiteral("no key file: give --key or package/privateKeyFile in the settings"));
    if (QFile::exists(c.privateKeyPath))
        return Fail(c, QStringLiteral("%1 exists already; a new key would make every signed package invalid")
                           .arg(c.privateKeyPath));
    QString error;
    const PackageKeyPair pair = GeneratePackageKeyPair(&error);
    if (pair.privateKeyPem.isEmpty())
        return Fail(c, error);
    if (!WritePrivateFile(c.privateKeyPath, pair.privateKeyPem, &error))
        return Fail(c, QStringLiteral("cannot write %1: %2").arg(c.privateKeyPath, error));
    *c.out << "private key written (keep it on this machine only): " << c.privateKeyPath << Qt::endl;
    *c.out << "put this line into the [package] section of the wizard's settings:" << Qt::endl;
    *c.out << "publicKey=" << pair.publicKeyBase64 << Qt::endl;
    return ExitOk;
}

int PublishPackageCommand(const ToolContext& c, const QString& zip) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error))
        return Fail(c, error);
    QFile in(zip);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(c, QStringLiteral("cannot read the package %1: %2").arg(zip, in.errorString()));
    const QByteArray data = in.readAll();
    if (!data.startsWith("PK\x03\x04") && !data.startsWith("PK\x05\x06"))
        return Fail(c, QStringLiteral("%1 is not a zip archive").arg(zip));
    const QByteArray key = ReadPrivateKey(c, &error);
    if (key.isEmpty())
        return Fail(c, error);
    const QString publicKey = PackagePublicKeyOf(key, &error);
    if (publicKey.isEmpty())
        return Fail(c, error);
    if (!s.packagePublicKey.isEmpty() && s.packagePublicKey.trimmed() != publicKey)
        return Fail(c, QStringLiteral("the package key does not belong to package/publicKey in the settings; "
                                      "the wizard would refuse the package"));
    const QString target = InFolder(c, s.packageFile);
    const std::optional<PackageManifest> manifest = BuildManifest(data, zip, &error);
    if (!manifest)
        return Fail(c, QStringLiteral("no manifest for the package: ") + error);
    const QByteArray manifestText = ManifestText(*manifest);
    const QByteArray signature = SignPackageBytes(data, key, &error).trimmed();
    const QByteArray manifestSignature =
        signature.isEmpty() ? QByteArray() : SignPackageBytes(manifestText, key, &error).trimmed();
    if (manifestSignature.isEmpty())
        return Fail(c, error);
    // A wizard downloads the package, then its signature. The signature files go first and vouch
    // for the new file and the one it replaces, each on its own line: a wizard that got either
    // package or manifest while this runs finds its signature. Then the package and the manifest
    // are both written in full and put in place one right after the other, the package first: a
    // setup that sees the new manifest sees the new package. One that read the manifest before and
    // the package after sees a package other than the manifest names (its size and SHA-256, and
    // each entry's SHA-256), never one that passes for it.
    const QString manifestPath = target + QStringLiteral(".manifest");
    if (!WriteServed(target + QStringLiteral(".sig"),
                     SignaturesWithPrevious(target + QStringLiteral(".sig"), signature), &error) ||
        !WriteServed(manifestPath + QStringLiteral(".sig"),
                     SignaturesWithPrevious(manifestPath + QStringLiteral(".sig"), manifestSignature),
                     &error))
        return Fail(c, error);
    const QString packagePart = PrepareServed(target, data, &error);
    if (packagePart.isEmpty())
        return Fail(c, error);
    const QString manifestPart = PrepareServed(manifestPath, manifestText, &error);
    if (manifestPart.isEmpty()) {
        QFile::remove(packagePart);
        return Fail(c, error);
    }
    if (!PutServed(packagePart, target, &error)) {
        QFile::remove(manifestPart);
        return Fail(c, error);
    }
    if (!PutServed(manifestPart, manifestPath, &error))
        return Fail(c, error);
    *c.out << "package published: " << target << " (" << data.size() << " bytes, " << manifest->entries.size()
           << " entries) with its signature and manifest" << Qt::endl;
    return ExitOk;
}

int OfferCommand(const ToolContext& c, const QString& file) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error))
        return Fail(c, error);
    QFile in(file);
    if (!in.exists())
        return Fail(c, QStringLiteral("the offer file %1 does not exist").arg(file));
    if (!in.open(QIODevice::ReadOnly))
        return Fail(c, QStringLiteral("cannot read the offer file %1: %2").arg(file, in.errorString()));
    QByteArray data = in.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(data);
    if (utf8.hasError())
        return Fail(c, QStringLiteral("the offer file %1 is not UTF-8 text").arg(file));
    if (text.trimmed().isEmpty())
        return Fail(c, QStringLiteral("the offer file %1 is empty").arg(file));
    if (!text.contains(u'~'))
        *c.err << "zelvor-server: warning: the offer has no \"~\"; both languages will show all of it"
               << Qt::endl;
    // With the byte-order mark the wizard reads it as UTF-8 whatever the PC's code page.
    if (!WriteServed(InFolder(c, s.offerFile), QByteArray("\xEF\xBB\xBF") + text.toUtf8(), &error))
        return Fail(c, error);
    *c.out << "offer written: " << InFolder(c, s.offerFile) << Qt::endl;
    return ExitOk;
}

int ListCommand(const ToolContext& c) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error, false))
        return Fail(c, error);
    SubscriptionTable t;
    try {
        FolderTableStore store(c.folder);
        QTemporaryDir work;
        const TableReadResult read =
            ReadNewestTable(store, s.tableFile, work.filePath(QStringLiteral("table")), t, 4);
        if (!read.ok)
            return Fail(c, QStringLiteral("no subscription table %1 in %2: %3").arg(s.tableFile, c.folder, read.error));
        if (read.source != s.tableFile)
            *c.err << "zelvor-server: " << s.tableFile << " is "
                   << (read.damaged.isEmpty() ? QStringLiteral("missing")
                                              : QStringLiteral("damaged (%1)").arg(read.damaged))
                   << "; listing " << read.source << " (zelvor-server repair puts it back)" << Qt::endl;
        t.DecodeServerForm();
    } catch (const std::exception& e) {
        return Fail(c, QString::fromUtf8(e.what()));
    }
    // The control passwords are the customers' secrets and are not listed.
    *c.out << "P\tDB\temail\tCompany\tUsers\tPOS\tSYSOPTIONS\tStart\tExpiry\tLast pmt.\tPause reason"
           << Qt::endl;
    for (const SubscriptionRecord& r : t.Records()) {
        *c.out << (r.Paused ? "*" : " ") << '\t' << r.DB << '\t' << r.email << '\t' << r.Company << '\t'
               << r.UserCount << '\t' << r.PosUsers << '\t' << r.SYSOPTIONS << '\t'
               << r.StartDate.toString(Qt::ISODate) << '\t' << r.ExpiryDate.toString(Qt::ISODate) << '\t'
               << r.PaymentDate.toString(Qt::ISODate) << '\t' << r.PauseReason << Qt::endl;
    }
    *c.out << t.TotalCount() << " subscriptions, paused ones marked *" << Qt::endl;
    return ExitOk;
}

int UnpauseCommand(const ToolContext& c, const QString& db) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error))
        return Fail(c, error);
    bool changed = false;
    QString name = db;
    const int result = ChangeTable(c, s, false, [&](SubscriptionTable& stored, bool) {
        // The stored table stays in server form; only the one record is rewritten.
        std::optional<SubscriptionRecord> r = stored.FindServerRecord(db);
        if (!r)
            return Fail(c, QStringLiteral("no subscription for the database %1").arg(db));
        name = r->DB;
        if (!r->Paused)
            return int(ExitUsage); // nothing to write
        r->Paused = false;
        r->PauseReason.clear();
        stored.PutServerRecord(*r);
        changed = true;
        return int(ExitOk);
    });
    if (result == ExitUsage && !changed) {
        *c.out << name << " is not paused" << Qt::endl;
        return ExitOk;
    }
    if (result == ExitOk)
        *c.out << name << " unpaused" << Qt::endl;
    return result;
}

int RepairCommand(const ToolContext& c, bool dryRun) {
    const Settings s = LoadSettings(c.settingsPath);
    QString error;
    if (!CheckFolder(c, &error, !dryRun))
        return Fail(c, error);
    FolderTableStore store(c.folder);
    QTemporaryDir work;
    const QString local = work.filePath(QStringLiteral("table"));

    // What is there: the table, the lock, the complete copies a replace leaves, other leftovers.
    QString tableProblem;
    qint64 tableGeneration = -1;
    {
        SubscriptionTable t;
        bool missing = false;
        if (!store.Fetch(s.tableFile, local, &missing)) {
            tableProblem = missing ? QStringLiteral("missing") : QStringLiteral("cannot be read");
        } else {
            try {
                t.LoadFromFile(local);
                tableGeneration = t.Generation();
                *c.out << s.tableFile << ": good, generation " << tableGeneration << ", " << t.TotalCount()
                       << " subscriptions" << Qt::endl;
            } catch (const std::exception& e) {
                tableProblem = QString::fromUtf8(e.what());
            }
        }
        if (!tableProblem.isEmpty())
            *c.out << s.tableFile << ": " << tableProblem << Qt::endl;
    }
    ServerTableLock probe(store, s.tableFile, s.lockStaleSeconds);
    const ServerTableLock::Holder holder = probe.Inspect();
    probe.Release();
    if (holder.present)
        *c.out << probe.LockName() << ": held by " << (holder.id.isEmpty() ? QStringLiteral("?") : holder.id)
               << ", last sign of life " << holder.ageSeconds << " s ago"
               << (holder.ageSeconds > probe.StaleSeconds() ? " (stale)" : "") << Qt::endl;
    const QList<TableCandidate> candidates = ListTableCandidates(store, s.tableFile);
    // The copy the last replace keeps of the generation before it, until the next replace.
    const auto previous = [&](const TableCandidate& k) {
        return tableProblem.isEmpty() && candidates.size() == 1 &&
               k.name.startsWith(s.tableFile + QStringLiteral(".old-")) && k.generation >= 0 &&
               k.generation < tableGeneration;
    };
    for (const TableCandidate& k : candidates) {
        *c.out << k.name << ": ";
        SubscriptionTable t;
        try {
            if (k.generation < 0)
                throw TableError(k.problem.toStdString());
            if (ServerResult r = store.Fetch(k.name, local); !r)
                throw TableError(r.error.toStdString());
            t.LoadFromFile(local);
            *c.out << "complete copy, generation " << k.generation << ", " << t.TotalCount()
                   << " subscriptions"
                   << (previous(k) ? " (the previous generation, kept until the next replace)" : "");
        } catch (const std::exception& e) {
            *c.out << "not a table (" << e.what() << ")";
        }
        *c.out << Qt::endl;
    }
    if (!tableProblem.isEmpty()) {
        // What setups read meanwhile, on their own.
        SubscriptionTable t;
        const TableReadResult read = ReadNewestTable(store, s.tableFile, local, t, 0);
        if (read.ok)
            *c.out << "setups read " << read.source << " (generation " << t.Generation() << ") in its place"
                   << Qt::endl;
        else
            *c.out << "setups find no complete table: " << read.error << Qt::endl;
    }
    QList<RemoteEntry> entries;
    store.List(&entries);
    int leftovers = 0;
    for (const RemoteEntry& e : entries)
        leftovers += IsTableLeftover(s.tableFile, e.name) && !IsTableCandidate(s.tableFile, e.name) ? 1 : 0;
    if (leftovers)
        *c.out << leftovers << " other file(s) left by setups (parts, heartbeats, broken locks)" << Qt::endl;

    if (dryRun)
        return tableProblem.isEmpty() ? ExitOk : ExitFailed;
    if (tableProblem.isEmpty() && std::all_of(candidates.begin(), candidates.end(), previous) && !leftovers) {
        *c.out << "nothing to repair" << Qt::endl;
        return ExitOk;
    }
    // A damaged table is kept aside, never deleted; the newest complete copy takes its place. It is
    // judged again under the lock: what was seen above may have been a replace under way.
    const int result = ChangeTable(
        c, s, false, [&](SubscriptionTable&, bool) { return int(ExitOk); },
        [&](FolderTableStore& locked) {
            bool missing = false;
            QFile::remove(local);
            if (!locked.Fetch(s.tableFile, local, &missing) && missing)
                return int(ExitOk);
            try {
                SubscriptionTable t;
                t.LoadFromFile(local);
                return int(ExitOk);
            } catch (const std::exception&) {
            }
            const QString aside = s.tableFile + QStringLiteral(".damaged-") +
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
            if (!locked.Rename(s.tableFile, aside))
                return Fail(c, QStringLiteral("cannot move the damaged table aside"));
            *c.out << "damaged table kept as " << aside << Qt::endl;
            return int(ExitOk);
        });
    if (result == ExitOk)
        *c.out << "repaired: " << s.tableFile << " is the newest complete table, leftovers removed" << Qt::endl;
    return result;
}
