/*
 * Translates captions through tags. In store mode, each captioned control, each form and each of
 * its dialogs keeps its current text in a "tag" property. In load mode, that text is replaced by
 * the Language translation of the tag, plus any suffix saved by setCaption. LocaleOf maps a
 * language name to a QLocale.
 */
#include "ui/langctrl.h"

#include "shell/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace {

const char* const TagProperty = "tag";
// Text shown after the translated caption, as it stands ("Version" + " 0.1.0").
const char* const SuffixProperty = "captionSuffix";

QString captionOf(const QObject* o)
{
    // A separator yields an empty caption, so it never gets a tag.
    if (const auto* a = qobject_cast<const QAction*>(o))
        return a->isSeparator() ? QString() : a->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(o))
        return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(o))
        return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(o))
        return g->title();
    return QString();
}

void setText(QObject* o, const QString& text)
{
    if (auto* a = qobject_cast<QAction*>(o))
        a->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(text);
}

} // namespace

namespace LangCtrl {

QString tag(const QObject* control)
{
    return control->property(TagProperty).toString();
}

void setCaption(QObject* control, const QString& english, const Language& language, const QString& suffix)
{
    control->setProperty(TagProperty, english);
    // An empty suffix is stored as an invalid QVariant, which reads back as an empty string when
    // load appends it.
    control->setProperty(SuffixProperty, suffix.isEmpty() ? QVariant() : QVariant(suffix));
    setText(control, language.LangText(english) + suffix);
}

void load(QWidget* form, bool store, const Language& language)
{
    if (store) {
        // The form's title is tagged even when it is empty; an empty tag is then skipped in load
        // mode.
        if (form->property(TagProperty).isNull())
            form->setProperty(TagProperty, form->windowTitle());
    } else if (!tag(form).isEmpty()) {
        form->setWindowTitle(language.LangText(tag(form)));
    }
    // The windows a form owns (its dialogs) have titles of their own.
    for (QDialog* d : form->findChildren<QDialog*>()) {
        if (store) {
            if (d->property(TagProperty).isNull() && !d->windowTitle().isEmpty())
                d->setProperty(TagProperty, d->windowTitle());
        } else if (!tag(d).isEmpty()) {
            d->setWindowTitle(language.LangText(tag(d)));
        }
    }
    QList<QObject*> controls;
    // findChildren searches all descendants, so controls inside owned dialogs are included; combos
    // and line edits have no caption and are not collected.
    for (QObject* o : form->findChildren<QObject*>())
        if (qobject_cast<QAction*>(o) || qobject_cast<QAbstractButton*>(o) || qobject_cast<QLabel*>(o)
            || qobject_cast<QGroupBox*>(o))
            controls << o;
    for (QObject* o : controls) {
        // Nameless controls and those marked noCaption are left alone in both modes.
        if (o->objectName().isEmpty() || o->property("noCaption").toBool())
            continue;
        if (store) {
            // The first store keeps the design-time text; later ones keep it.
            const QString caption = captionOf(o);
            // Empty text and a lone "-" get no tag, so load never changes them.
            if (o->property(TagProperty).isNull() && !caption.isEmpty() && caption != QLatin1String("-"))
                o->setProperty(TagProperty, caption);
        } else if (!tag(o).isEmpty()) {
            setText(o, language.LangText(tag(o)) + o->property(SuffixProperty).toString());
        }
    }
}

} // namespace LangCtrl

QLocale LocaleOf(const QString& language)
{
    const QString name = language.trimmed();
    // Both the native name and the English name match, so "Deutsch" and "german" both give German.
    for (const QLocale& l : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        // The C locale is skipped, so it is never returned for a name.
        if (l.language() == QLocale::C)
            continue;
        if (name.compare(l.nativeLanguageName(), Qt::CaseInsensitive) == 0
            || name.compare(QLocale::languageToString(l.language()), Qt::CaseInsensitive) == 0)
            return QLocale(l.language()); // its main territory
    }
    // A name that matches no language, an empty one included, falls back to US English.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
