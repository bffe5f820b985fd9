#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

// Date-times as day numbers with fractions (days since 1899-12-30, the
// station's date arithmetic: a minute is 1/1440). Parsing the file form
// "yyyy-mm-dd hh:nn:ss" (time optional) by hand is fast enough to do for
// every song of a large library on every pick.
std::optional<double> DaySerial(QStringView text);
double DaySerial(const QDateTime& t);
