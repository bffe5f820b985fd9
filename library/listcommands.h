#pragma once

#include "library/mainlist.h"
#include "library/songlibrary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;
class Language;
class Log;
class Prompter;
class SongLibrary;
class StationPaths;
struct Constants;

// What the list commands show while they work: the progress label
// ("Preparing", "Sorting", "Searching 40%"; empty hides it) and the message
// box.
struct ListCommandsView
{
    std::function<void(const QString& text)> progress;
    std::function<void(const QString& text)> message;
};

// The Main List view and the commands on it: which entries are shown and in
// what order, the Song Info List, bulk edits of the selected entries,
// deleting, and the export. Selections are passed as entry numbers.
class ListCommands
{
public:
    ListCommands(const StationPaths& paths, SongLibrary& library, const Constants& constants,
                 const Language& language, const Clock& clock, Prompter*& prompter,
                 std::function<double()> randomUnit, std::function<bool()> editMode);

    void setView(ListCommandsView view) { m_view = std::move(view); }
    // Long work elsewhere (a profile loading): the progress label says so
    // until the next ListMain.
    void busy(const QString& text) { progress(text); }
    MainListModel& mainList() { return m_main; }

    int sortField() const { return m_sortField; }
    int infoField() const { return m_infoField; }
    bool showInvisible() const { return m_showInvisible; }

    // Rebuilds the view: the entries with Show set, sorted by `field` (Alpha,
    // then Artist and Song, then the entry number for equal values).
    void ListMain(int field);
    // The sort key of an entry (206 characters, blank-filled).
    QString SortKey(int field, int entry);

    // --- the view commands -------------------------------------------------
    void mnuShowAll_Click();
    void mnuShowInvert_Click();
    void mnuShowSel_Click(const QList<int>& selected);
    void mnuShowInvisible_Click();
    void mnuShowDoubles_Click();
    void cmdSearchOK_Click(const QString& text, bool artist, bool song, bool info);
    // Main List rows whose file is gone.
    QList<int> DeadEntriesSelect() const;

    // --- the Song Info List ---------------------------------------------------
    // "Name: value" for fields 1..Field::Shown (edit mode) or 1..16.
    QStringList InfoLines(int entry);
    // A click on line `line`: that field is the sort field from now on and
    // the one searched by "Info".
    void lbxInfo_Click(int line);
    // "Sort By Artist" and so on, for btnSort and its menu copy.
    QString sortCaption() const;

    // --- bulk edits ----------------------------------------------------------
    void mnuAddCat_Click(const QList<int>& selected);
    void mnuRemCat_Click(const QList<int>& selected);
    void mnuRandTime_Click(const QList<int>& selected);
    void mnuScatter_Click(const QList<int>& selected, bool byCategory);
    // Returns the entries selected afterwards (the same files, renumbered).
    QList<int> mnuDelete_Click(const QList<int>& selected);
    void mnuDelHardDisk_Click(const QList<int>& selected);
    void mnuEdInfo_Click(const QList<int>& selected);
    void mnuEdAl_Click(int index, const QList<int>& selected);
    // Item 0 "songlist.xls", item 1 "songlist.html"; the file written, or
    // empty on failure.
    QString mnuExport_Click(int item);

    // Notes the files of the Cue and History List lines and of `selected`;
    // after entries were renumbered, points the lines at them again (0 when
    // gone) and returns the entries of the noted files still there.
    void ListRefsKeep(bool before, const QList<int>& selected = {});
    QList<int> keptSelection() const { return m_keptSelection; }

private:
    void progress(const QString& text);
    void refresh(); // ListMain with the current field, then save
    bool canShow(int entry) const;
    std::optional<QString> askOneWord(const QString& prompt, const QString& title);

    const StationPaths& m_paths;
    SongLibrary& m_library;
    const Constants& m_constants;
    const Language& m_language;
    const Clock& m_clock;
    Prompter*& m_prompter;
    std::function<double()> m_random;
    std::function<bool()> m_editMode;
    ListCommandsView m_view;
    MainListModel m_main;
    int m_sortField = 1;
    int m_infoField = Field::Song; // the second sort button reads "Sort By Song" at start
    bool m_showInvisible = false;
    SongLibrary::ListRefs m_refs;
    QStringList m_selectedPaths;
    QList<int> m_keptSelection;
};
