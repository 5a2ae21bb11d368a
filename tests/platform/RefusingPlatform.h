#pragma once

#include "platform/ForwardingPlatform.h"

#include <QDir>
#include <QMap>
#include <QStringList>

// The native platform, except that renames from, and removals of, the paths in `refused` are
// refused `times` times each, as a running program, an antivirus scan or the indexer would. The
// first `skip` calls of each go through (the installation page's probes of the swap come first).
class RefusingPlatform : public ForwardingPlatform {
public:
    QStringList refused; // "move:<path>" or "remove:<path>", as Refuse makes them
    int times = 0;
    bool passing = false;
    int skip = 0;
    QMap<QString, int> tries;

    static QString Refuse(const QString& kind, const QString& path) {
        return kind + QLatin1Char(':') + QDir::cleanPath(path);
    }

    FileOutcome MovePath(const QString& from, const QString& to) override {
        if (refuse(Refuse(QStringLiteral("move"), from)))
            return Refusal();
        return NativePlatform().MovePath(from, to);
    }
    FileOutcome RemovePath(const QString& path) override {
        if (refuse(Refuse(QStringLiteral("remove"), path)))
            return Refusal();
        return NativePlatform().RemovePath(path);
    }

    // The system's text the refusals carry.
    static QString Text() { return QStringLiteral("Held by another program"); }

private:
    bool refuse(const QString& what) {
        if (!refused.contains(what))
            return false;
        if (passed[what] < skip) {
            ++passed[what];
            return false;
        }
        return tries[what]++ < times;
    }
    QMap<QString, int> passed;
    FileOutcome Refusal() const { return {32, Text(), passing}; }
};
