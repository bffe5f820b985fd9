#pragma once

#include <QStringList>

// The lines of the demo station's German language file "Deutsch.mwl": every
// caption, menu text and message of the program, and the German time
// phrases and parts of the day.
QStringList DemoGermanLines();
