// The subscription table at 100,000 records: the work of one fetch and one upload, without the
// network: load the server's file, decode, run the page filters, encode, save.
//   table_bench [records] [rounds]
#include "BenchCustomer.h"
#include "DigitCode.h"
#include "SubscriptionTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>


int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int records = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    QTemporaryDir dir;
    const QString server = dir.filePath(QStringLiteral("DBsT.CDS"));
    const QString local = dir.filePath(QStringLiteral("Tmp.CDS"));
    {
        SubscriptionTable t;
        for (int i = 0; i < records; ++i)
            t.Append(BenchCustomer(i));
        t.EncodeServerForm();
        t.SaveToFile(server);
    }
    // A third argument keeps a copy of the server's table there, for the transfer benchmarks.
    if (argc > 3) {
        QFile::remove(QString::fromLocal8Bit(argv[3]));
        QFile::copy(server, QString::fromLocal8Bit(argv[3]));
    }
    const int probe = records / 2;
    const SubscriptionRecord wanted = BenchCustomer(probe);
    out << "records " << records << ", file " << QFileInfo(server).size() << " bytes" << Qt::endl;
    out << "round\tload\tdecode\tfilter\tencode\tsave\tCPU total\twall total (ms)" << Qt::endl;
    std::vector<double> wallTotals;
    std::vector<double> cpuTotals;
    // Figures are CPU time of this process (the machine may be shared) and, last, wall time.
    auto cpuMs = [] { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; };
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer wall;
        wall.start();
        const double t0 = cpuMs();
        SubscriptionTable t;
        t.LoadFromFile(server);
        const double t1 = cpuMs();
        t.DecodeServerForm();
        const double t2 = cpuMs();
        // What the account and establishment pages do for one customer.
        t.SetEmailFilter(wanted.email.toUpper());
        bool found = !t.IsEmpty();
        t.SetAccountFilter(wanted.email, wanted.ControlPwd);
        found = found && t.DatabaseNames() == QStringList{wanted.DB};
        t.SetRegistrationFilter(wanted.RegNbr, wanted.DB);
        found = found && t.IsEmpty();
        t.SetVatFilter(wanted.VATNbr, wanted.DB);
        found = found && t.IsEmpty();
        t.SetDatabaseFilter(wanted.DB.toLower());
        SubscriptionRecord r = t.Current().value();
        r.SYSOPTIONS = 0x3f;
        t.Post(r);
        t.ClearFilter();
        const double t3 = cpuMs();
        t.EncodeServerForm();
        const double t4 = cpuMs();
        t.SaveToFile(local);
        const double t5 = cpuMs();
        const double wallMs = wall.nsecsElapsed() / 1e6;
        if (!found) {
            out << "filters did not find the customer" << Qt::endl;
            return 1;
        }
        auto f = [](double v) { return QString::number(v, 'f', 1); };
        out << round + 1 << '\t' << f(t1 - t0) << '\t' << f(t2 - t1) << '\t' << f(t3 - t2) << '\t'
            << f(t4 - t3) << '\t' << f(t5 - t4) << '\t' << f(t5 - t0) << '\t' << f(wallMs) << Qt::endl;
        cpuTotals.push_back(t5 - t0);
        wallTotals.push_back(wallMs);
    }
    std::sort(cpuTotals.begin(), cpuTotals.end());
    std::sort(wallTotals.begin(), wallTotals.end());
    out << "median: " << QString::number(cpuTotals[cpuTotals.size() / 2], 'f', 1) << " ms CPU, "
        << QString::number(wallTotals[wallTotals.size() / 2], 'f', 1) << " ms wall (goal < 1000 ms)"
        << Qt::endl;
    return 0;
}
