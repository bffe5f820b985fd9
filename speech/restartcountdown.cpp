/*
 * Builds the restart warning's captions and text from the language once, then counts 100 ms ticks.
 * restartCaption and tick read the same count, so the button shows whole seconds left while tick
 * decides when time is up.
 */
#include "speech/restartcountdown.h"

#include "shell/language.h"

#include <algorithm>

RestartCountdown::RestartCountdown(const Language& language)
    : m_caption(language.LangText(QStringLiteral("Merrowin")))
    , m_cancel(language.LangText(QStringLiteral("Cancel Restart")))
    , m_restart(language.LangText(QStringLiteral("Restart Now")))
{
    const QString text = QStringLiteral("The Merrowin Radio Vize has encountered a problem "
                                        "in the speech generating module. Merrowin will be "
                                        "restarted within a few seconds unless you press the ")
                         + m_cancel + QStringLiteral(" button. To restart now, press the ") + m_restart
                         + QStringLiteral(" button now.");
    // The sentence carries the translated button captions, so it names the buttons as they appear.
    m_warning = language.LangText(text, QStringLiteral("RestartWarning"));
}

QString RestartCountdown::restartCaption() const
{
    // Ticks 0..9 show 10 and ticks 90..99 show 1. From tick 100 the clamp holds the caption at 0.
    return m_restart + QStringLiteral(" (") + QString::number(std::max(0, 10 - m_ticks / 10)) + QLatin1Char(')');
}

bool RestartCountdown::tick()
{
    ++m_ticks;
    // True first at tick 110 (110/10 = 11 > 10), one second after the caption reached 0.
    return m_ticks / 10 > 10;
}
