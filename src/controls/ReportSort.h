#pragma once

#include <QList>
#include <QString>

#include <functional>

// The ordering behind the section list's column sort, kept free of widgets so
// it can be checked on plain texts.
namespace ReportSort {

// Three-way comparison of two cell texts (-1, 0 or 1). The first rule that
// applies to both texts decides: unsigned hexadecimal numbers, decimal numbers
// with an optional final "%", dates of the system locale (or ISO), and last
// the UTF-16 code units without case folding or locale.
int CompareTexts(const QString& a, const QString& b);

// Three-way comparison of the rows two array entries name.
using RowComparison = std::function<int(int rowA, int rowB)>;

// Sorts entries[lo..hi] (both included) by the rows they name. Not stable:
// rows that compare equal may swap places, three equal rows come out reversed.
void QuickSort(QList<int>& entries, int lo, int hi, bool ascending, const RowComparison& compare);

// The rows first..last in sorted order; the rows themselves are only read.
QList<int> SortedRows(int first, int last, bool ascending, const RowComparison& compare);

} // namespace ReportSort
