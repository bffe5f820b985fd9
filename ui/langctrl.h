#pragma once

#include <QLocale>
#include <QString>

class Language;
class QObject;
class QWidget;

// The caption of every control is kept, in English, in the control's "tag"
// property; translations always start from it, so switching from one
// language to another never translates a translated text.
namespace LangCtrl {

QString tag(const QObject* control);
// Sets a control's English caption and shows its translation, followed by
// `suffix` as it stands (a version number); later translations keep it.
void setCaption(QObject* control, const QString& english, const Language& language,
                const QString& suffix = QString());
// Stores (store) or translates every caption of a window: its title and the
// titles of the dialogs it owns, its buttons, labels, check boxes, group
// boxes and menu items ("-" separators and controls without a caption are
// left alone).
void load(QWidget* form, bool store, const Language& language);

} // namespace LangCtrl

// The locale of a language named as the language menu names it, in its own
// words or in English ("Deutsch", "German"); English (the default) when
// none is known by that name.
QLocale LocaleOf(const QString& language);
