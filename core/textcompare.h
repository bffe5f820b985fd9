#pragma once

#include <QStringView>

#include <cstring>

// The one comparison of paths, artist names and category words: without
// regard to case, for every script (Qt's case folding, so "Ämma" equals
// "ämma"). Sorting and searching both use it, so they always agree.
//
// Runs of ASCII, nearly all of a station's paths and names, are compared
// here; from the first other character on, Qt's folding compare takes over
// (from the start of a surrogate pair), so the order is exactly Qt's.
inline int CompareText(QStringView a, QStringView b)
{
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype n = a.size() < b.size() ? a.size() : b.size();
    qsizetype i = 0;
    // Texts compared in sorting and searching often share a long start (the
    // same folder, the same artist): skip it four characters at a time.
    for (; i + 4 <= n; i += 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, pa + i, sizeof x);
        std::memcpy(&y, pb + i, sizeof y);
        if (x != y)
            break;
    }
    for (; i < n; ++i) {
        char16_t ca = pa[i];
        char16_t cb = pb[i];
        if (ca == cb)
            continue;
        if ((ca | cb) < 0x80) {
            if (char16_t(ca - u'A') < 26)
                ca = char16_t(ca + 32);
            if (char16_t(cb - u'A') < 26)
                cb = char16_t(cb + 32);
            if (ca != cb)
                return int(ca) - int(cb);
            continue;
        }
        if (i > 0 && QChar::isHighSurrogate(pa[i - 1]))
            --i;
        return a.sliced(i).compare(b.sliced(i), Qt::CaseInsensitive);
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool SameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}
