#pragma once

#include <QStringView>

// The one comparison of paths, artist names and category words: without
// regard to case, for every script (case folding, so "Ämma" equals "ämma").
// Sorting and searching both use it, so they always agree.
inline int CompareText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

inline bool SameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}
