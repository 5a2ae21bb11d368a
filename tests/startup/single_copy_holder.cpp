// Takes the single-copy mark as the program does, says "held" or "refused" on standard output and,
// holding it, waits until its standard input closes.
#include "SingleCopy.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool held = HoldSingleCopy();
    std::puts(held ? "held" : "refused");
    std::fflush(stdout);
    if (held) {
        while (std::getchar() != EOF) {
        }
    }
    return 0;
}
