#pragma once

#include "Options.h"

#include <QList>

// Module choices written as the list of their row numbers.
inline ModuleMarks Rows(const QList<int>& rows) {
    ModuleMarks marks;
    for (int row : rows)
        marks.set(std::size_t(row));
    return marks;
}

inline const QList<int> AllRows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
