// Talk templates, speakers and rendering on the virtual clock with the
// simulated speech engine.

#include "playoutrig.h"

#include "core/prompter.h"
#include "speech/restartcountdown.h"
#include "speech/speakerpanel.h"
#include "media/tonewav.h"
#include "media/wavtools.h"

#include "media/loudness.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cmath>

using namespace testutil;

namespace {

// A station with three speakers (English male, German female, Dutch male),
// the English language file and songs: X played last, Y cued next, under a
// talk line at the bottom of the Cue List.
struct Rig : PlayoutRig
{
    int x = 0;
    int y = 0;

    explicit Rig(const QStringList& hourParts = {"0=(h) (m)"})
    {
        writeFile(dir.filePath("speakers.mrw"),
                  crlf({"[en-us]", "Speed=170", "Pitch=40", "Gain=10", "FirstName=Tom", "LastName=Baker",
                        "[de+f2]", "FirstName=Anna", "LastName=Kraus", "[nl]", "FirstName=Daan", "LastName=Visser"}));
        writeFile(dir.filePath("LangCode.mrw"), crlf({"[English]", "409=English", "407=German", "413=Dutch"}));
        writeFile(dir.filePath("English.mwl"), crlf(QStringList{"[HourParts]"} + hourParts));
        speech.SpkrLoadIni();
        speech.SpkrLoadEngines();
        // Auto mode keeps to the Cue List given (it needs three songs).
        constants.AutoCueSongs = 0;
        defaultLength = 200;
        song("Artist Z", "Title Z", "0200");
        x = song("Artist X", "Title X", "0200");
        y = song("Artist Y", "Title Y", "0200");
        x = entry("Title X");
        lib.EntrySet(Field::ArtistLanguage, x, "Dutch");
        lib.EntrySet(Field::SongLanguage, y, "German");
        lib.histList().insert(0, {lib.HistoryText(x), x, {}});
        lib.cueList().insert(0, {lib.CueText(y), y, {}});
        lib.cueList().append({constants.Talk, 0, {constants.Talk, QString(), QString()}});
        playout.firstTickPending = false;
        // The time spoken is BuildTime (30 s) ahead: 15:07:00.
        clock.setNow(QDateTime(QDate(2026, 5, 4), QTime(15, 6, 30)));
    }
    QString expand(QString text)
    {
        return speech.TalkExpand(text);
    }
    void talkFile(const QStringList& lines) { writeFile(dir.filePath("talk.mrw"), crlf(lines)); }
};

// Answers the panel's questions as told and remembers them.
struct Answers : Prompter
{
    bool yes = false;
    QStringList asked;
    void MsgBox(const QString& text) override { asked << text; }
    bool YesNo(const QString& text, const QString& title) override
    {
        asked << title + ": " + text;
        return yes;
    }
};

const QString Worked = "[s:]It is <timeEnglish>. (*That was <a:-1>.*) Next: <s:1>";

} // namespace

class TestSpeech : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample()
    {
        Rig r;
        QCOMPARE(r.expand(Worked),
                 QString("[s:English]It is 3 7. That was [s:Dutch]Artist X.[s:English] Next:[s:German]Title Y[s:English]"));
        // The last song cannot be resolved: its optional part goes.
        r.lib.histList().setNumber(0, 0);
        r.lib.histList().setText(0, "no dash here");
        QCOMPARE(r.expand(Worked), QString("[s:English]It is 3 7. Next:[s:German]Title Y[s:English]"));
        // Outside an optional part an unresolved reference takes only itself:
        // a part closed before it stays whole.
        const QString noLast = r.expand("[s:]It is <timeEnglish>. (*Next: <s:1>.*) That was <a:-1>.");
        QVERIFY2(noLast.startsWith("[s:English]It is 3 7. Next:[s:German]Title Y"), qPrintable(noLast));
        QVERIFY2(noLast.contains("[s:English] That was"), qPrintable(noLast));
        // A history line without an entry resolves from its text.
        r.lib.histList().setText(0, "Old Band - Old Song");
        QCOMPARE(r.expand("[s:]That was <s:-1> by <a:-1>."), QString("[s:English]That was Old Song by Old Band."));
    }

    void speakerSwitches()
    {
        Rig r;
        // At the very start: no back marker, no default marker in front.
        r.lib.EntrySet(Field::ArtistLanguage, r.y, "German");
        QCOMPARE(r.expand("<a:1> is next"), QString("[s:German]Artist Y is next"));
        // Any field by its code, without markers.
        QCOMPARE(r.expand("[s:]From <al:-1> <du:1>"), QString("[s:English]From Dutch 0200"));
        // A ">" before the first "<" stops the expansion.
        QCOMPARE(r.expand("a > b <a:1>"), QString("[s:English]a > b <a:1>"));
    }

    void missingArtistLanguageGoesToDefaultSpeaker()
    {
        Rig r;
        r.constants.DefTxtSpkr = "Dutch";
        QCOMPARE(r.expand("<a:1> is next"), QString("[s:Dutch]Artist Y is next"));
        // Without an earlier marker there is nothing to return to.
        QCOMPARE(r.expand("Hello <a:1>!"), QString("[s:Dutch]Hello [s:Dutch]Artist Y!"));
    }

    void timePhrases_data()
    {
        QTest::addColumn<QStringList>("hourParts");
        QTest::addColumn<QTime>("spoken");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("expected");
        const QStringList hours{"0=(h) (h+1)"};
        QTest::newRow("00:xx") << hours << QTime(0, 10) << "timeEnglish" << "12 1";
        QTest::newRow("11:xx") << hours << QTime(11, 10) << "timeEnglish" << "11 12";
        QTest::newRow("12:xx") << hours << QTime(12, 10) << "timeEnglish" << "12 1";
        const QStringList parts{"0=on the hour (m)", "15=quarter past (h) (30-m)", "30=half past (h)"};
        QTest::newRow("minute 20 takes 15") << parts << QTime(15, 20) << "timeEnglish" << "quarter past 3 10";
        QTest::newRow("minute 45 of 30") << parts << QTime(15, 45) << "timeEnglish" << "half past 3";
        QTest::newRow("negative") << QStringList{"0=(30-m) (60-m) (m-30)"} << QTime(9, 45) << "timeEnglish"
                                  << "-15 15 15";
        QTest::newRow("no lines") << QStringList{} << QTime(15, 7) << "time English" << "3 7 pm";
        QTest::newRow("language in any case") << hours << QTime(15, 7) << "timeenglish" << "3 4";
        QTest::newRow("12H") << hours << QTime(15, 7) << "12H" << "3 7 pm";
        QTest::newRow("12H midnight") << hours << QTime(0, 5) << "12h" << "12 5 am";
        QTest::newRow("24H") << hours << QTime(15, 7) << "24H" << "15 7";
        QTest::newRow("day") << hours << QTime(15, 7) << "day" << "4";
        QTest::newRow("format") << hours << QTime(9, 5) << "format hh nn dd-mm-yyyy" << "09 05 04-05-2026";
        QTest::newRow("unknown") << hours << QTime(9, 5) << "whatever" << "";
    }

    void timePhrases()
    {
        QFETCH(QStringList, hourParts);
        QFETCH(QTime, spoken);
        QFETCH(QString, ref);
        QFETCH(QString, expected);
        Rig r(hourParts);
        r.clock.setNow(QDateTime(QDate(2026, 5, 4), spoken).addSecs(-30));
        QCOMPARE(r.expand("[s:]At <" + ref + "> now"), QString("[s:English]At " + expected + " now").simplified());
    }

    void partsOfTheDayAndNames()
    {
        Rig r;
        writeFile(r.dir.filePath("English.mwl"),
                  crlf({"[DayParts]", "0=night", "600=morning", "1200=afternoon", "[Strings]", "Monday=Monday!",
                        "[HourParts]", "0=(h) (m)", "[TimeRep]", "3 7=seven past three", "seven=7"}));
        QCOMPARE(r.expand("<partEnglish>"), QString("[s:English]afternoon"));
        // Replacements in file order, each on what the one before left.
        QCOMPARE(r.expand("<timeEnglish>"), QString("[s:English]7 past three"));
        QCOMPARE(r.expand("<weekdayEnglish>"), QString("[s:English]Monday!"));
        QCOMPARE(r.expand("<month English>"), QString("[s:English]May"));
        // A language that is a path is no language file.
        QCOMPARE(r.expand("<part../English>"), QString("[s:English]"));
    }

    void badTemplatesAreDroppedNotFatal_data()
    {
        QTest::addColumn<QString>("talk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a number") << "Next <x:notanumber>" << "has no whole number";
        QTest::newRow("beyond the lists") << "Next <a:9>" << "lies beyond";
        QTest::newRow("unknown code") << "Next <zz:1>" << "names no field";
        QTest::newRow("no end") << "Next <timeEnglish>" << "do not come to an end";
        // Nobody to speak it: said why, and no old talk file played instead.
        QTest::newRow("unknown speaker") << "[s:Martian]Hello" << "no speaker matches \"Martian\"";
        QTest::newRow("nothing to say") << "[s:Tom]" << "nothing to say";
    }

    void badTemplatesAreDroppedNotFatal()
    {
        QFETCH(QString, talk);
        QFETCH(QString, reason);
        Rig r;
        // A time phrase that names itself must not expand for ever.
        writeFile(r.dir.filePath("English.mwl"), crlf({"[HourParts]", "0=again <timeEnglish>"}));
        writeFile(r.dir.filePath("mrwjm.wav"), ToneWav(2, 440, 6000, 22050)); // an earlier talk
        r.lib.cueList().setCueInfo(2, 1, talk);
        r.playout.AutoMode = true;
        r.play(r.x);
        r.run(200); // X ends: the talk would render, then Y would play
        QVERIFY(r.speechControl.spoken.isEmpty());
        QCOMPARE(r.warnings().filter("Talk not spoken: ").filter(reason).size(), 1);
        QVERIFY(r.warnings().filter("Empty file").isEmpty());
        QCOMPARE(r.table.NowPlayingFile[2], r.lib.Entries(Field::Path, r.y)); // the station went on
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, r.x));
    }

    // Song text is spoken as it stands: never a reference, a speaker marker
    // or an optional part of the template.
    void songTextIsSpokenAsText_data()
    {
        QTest::addColumn<QString>("artist");  // of X, played last
        QTest::addColumn<QString>("title");   // of Y, next
        QTest::addColumn<QString>("history"); // X's history line as text only
        QTest::addColumn<QString>("talk");
        QTest::addColumn<QList<int>>("speakers");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("artist named as a reference")
            << "<timeEnglish>" << "Title Y" << "" << "[s:Tom]That was <a:-1>." << QList<int>{1, 3}
            << QStringList{"That was", "<timeEnglish>."};
        QTest::newRow("title with a huge song number")
            << "Artist X" << "<a:99999999999>" << "" << "[s:Tom]Next: <s:1>" << QList<int>{1, 2}
            << QStringList{"Next:", "<a:99999999999>"};
        QTest::newRow("title with a speaker marker")
            << "Artist X" << "[s:Dutch]Hallo [S:3]" << "" << "[s:Tom]Next: <s:1>, then news." << QList<int>{1, 2, 1}
            << QStringList{"Next:", "[s:Dutch]Hallo [S:3],", "then news."};
        QTest::newRow("title with an optional part")
            << "Artist X" << "Song (*live*) *~`{#@&-!|}+^$" << "" << "[s:Tom](*Next: <s:1>*)" << QList<int>{1, 2}
            << QStringList{"Next:", "Song (*live*) *~`{#@&-!|}+^$"};
        QTest::newRow("history text")
            << "Artist X" << "Title Y" << "<timeEnglish> - <s:1>" << "[s:Tom]That was <s:-1> by <a:-1>"
            << QList<int>{1} << QStringList{"That was <s:1> by <timeEnglish>"};
    }

    void songTextIsSpokenAsText()
    {
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, history);
        QFETCH(QString, talk);
        QFETCH(QList<int>, speakers);
        QFETCH(QStringList, texts);
        Rig r;
        r.lib.setEntries(Field::Artist, r.x, artist);
        r.lib.EntrySet(Field::ArtistLanguage, r.x, "Dutch");
        r.lib.setEntries(Field::Song, r.y, title);
        if (!history.isEmpty()) {
            r.lib.histList().setNumber(0, 0);
            r.lib.histList().setText(0, history);
        }
        r.speech.SpeakGenerating = true; // segments only, no rendering
        QVERIFY(r.speech.TalkBuild(talk));
        QCOMPARE(r.speech.SegSpeaker.mid(1), speakers);
        QCOMPARE(r.speech.SegText.mid(1), texts);
        QVERIFY(r.warnings().filter("Talk not spoken").isEmpty());
    }

    void textBetween_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("plain") << "a <b> c" << "b" << "a " << " c";
        QTest::newRow("close first") << "a > <b>" << "" << "" << "";
        QTest::newRow("unbalanced") << "a <b c" << "" << "" << "";
        QTest::newRow("empty") << "a <> c" << "" << "a " << " c";
    }

    void textBetween()
    {
        QFETCH(QString, text);
        QFETCH(QString, inner);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QString b = "x", a = "x";
        QCOMPARE(TextBetween(text, '<', '>', b, a), inner);
        QCOMPARE(b, before);
        QCOMPARE(a, after);
    }

    void pickRotatesAndExpandsSections()
    {
        Rig r;
        r.talkFile({"[talk one]", "0=Only {name}", "[name]", "0=A", "1=B", "2=C", "[ends]", "0=x {missing} y"});
        const QString first = r.speech.TalkPick("talk one");
        const QChar c = first.trimmed().back();
        QVERIFY(QString("ABC").contains(c));
        // Every later pick follows in file order, round again after the last.
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(r.speech.TalkPick("talk one").trimmed().back(), QChar("ABC"[(QString("ABC").indexOf(c) + i) % 3]));
        // Only the section with alternatives keeps a rotation.
        QVERIFY(IniRead(r.speech.talkFile(), "LastItem", "talk one").isEmpty());
        QVERIFY(!IniRead(r.speech.talkFile(), "LastItem", "name").isEmpty());
        QCOMPARE(r.speech.TalkPick("ends").simplified(), QString("x y"));
        QCOMPARE(r.speech.TalkPick("absent"), QString());
    }

    void cueTalkQueuesOnTop()
    {
        Rig r;
        r.talkFile({"[talk t]", "0=Hello"});
        r.speech.CueTalk("talk t");
        QCOMPARE(r.lib.cueList().text(0), QString("talk t")); // the line names its section
        QCOMPARE(r.lib.cueList().cueInfo(1, 0), r.constants.Talk);
        QCOMPARE(r.lib.cueList().cueInfo(2, 0), QString("Hello"));
        QCOMPARE(r.lib.cueList().cueInfo(3, 0), QString::number(r.prog.FormatLine()));
        // Without speakers nothing is queued.
        r.speech.resizeSpeakers(0);
        r.speech.CueTalk("talk t");
        QCOMPARE(r.lib.cueList().count(), 3);
    }

    // A section that leads back to itself is dropped with the reason, never
    // spoken as kilobytes of repeated text; a section named twice in a row,
    // or a deep tree of sections, is no loop.
    void sectionLoops_data()
    {
        QTest::addColumn<QStringList>("talk");
        QTest::addColumn<QString>("expanded"); // or why it was dropped
        QTest::newRow("itself") << QStringList{"[talk t]", "0=again {talk t}"} << "names itself";
        QTest::newRow("through others")
            << QStringList{"[talk t]", "0=a {b}", "[b]", "0=b {c} end", "[c]", "0=c {B}"} << "names itself";
        QStringList huge{"[talk t]", "0={s0}{s0}"};
        for (int i = 0; i < 11; ++i)
            huge << QString("[s%1]").arg(i) << QString("0={s%1}{s%1}").arg(i + 1);
        QTest::newRow("a tree too big") << huge << "grows without end";
        QTest::newRow("named twice") << QStringList{"[talk t]", "0={n} and {n}.", "[n]", "0=x {m}", "[m]", "0=y"}
                                     << "x y and x y .";
        QTest::newRow("a deep tree")
            << QStringList{"[talk t]", "0={d1}{d1}", "[d1]", "0={d2}-{d2}", "[d2]", "0={d3}{d3}", "[d3]", "0=z"}
            << "z z - z z z z - z z";
        QTest::newRow("one section after another") << QStringList{"[talk t]", "0={n} {n}", "[n]", "0=n"} << "n n";
    }

    void sectionLoops()
    {
        QFETCH(QStringList, talk);
        QFETCH(QString, expanded);
        Rig r;
        r.talkFile(talk);
        const int before = r.lib.cueList().count();
        r.speech.CueTalk("talk t");
        const QStringList dropped = r.warnings().filter("Talk not spoken: the talk section [");
        if (expanded == "names itself" || expanded == "grows without end") {
            QCOMPARE(r.lib.cueList().count(), before); // nothing queued
            QCOMPARE(dropped.size(), 1);
            QVERIFY2(dropped[0].contains(expanded), qPrintable(dropped[0]));
            QVERIFY(dropped[0].size() < 400);
            QVERIFY_THROWS_EXCEPTION(TalkError, r.speech.TalkPick("talk t"));
        } else {
            QCOMPARE(r.lib.cueList().count(), before + 1);
            QCOMPARE(r.lib.cueList().cueInfo(2, 0).simplified(), expanded);
            QVERIFY(dropped.isEmpty());
        }
    }

    void speakerChoice_data()
    {
        QTest::addColumn<QString>("talk");
        QTest::addColumn<QList<int>>("speakers");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("number and name") << "[s:3]one [S:Anna]two [s:kraus]three" << QList<int>{3, 2}
                                         << QStringList{"one", "two three"};
        QTest::newRow("language") << "[s:German]eins [s:Dutch]twee" << QList<int>{2, 3}
                                  << QStringList{"eins", "twee"};
        QTest::newRow("replacement") << "[s:Deutsch]eins" << QList<int>{2} << QStringList{"eins"};
        // A cycle of replacements ends; a language no one speaks, first in
        // the talk, has no speaker to fall back on.
        QTest::newRow("replacement cycle") << "[s:Klingon]one" << QList<int>{} << QStringList{};
        QTest::newRow("gender") << "[s:g:f]she" << QList<int>{2} << QStringList{"she"};
        QTest::newRow("huge number") << "[s:222222222222222]one [s:-1e300]two" << QList<int>{1000000000, -1000000000}
                                     << QStringList{"one", "two"};
        QTest::newRow("unknown stays") << "[s:Dutch]een [s:Martian]twee" << QList<int>{3}
                                       << QStringList{"een twee"};
    }

    void speakerChoice()
    {
        QFETCH(QString, talk);
        QFETCH(QList<int>, speakers);
        QFETCH(QStringList, texts);
        Rig r;
        r.constants.LanguageReplacements = {{"Deutsch", "German"}, {"Klingon", "Vulcan"}, {"Vulcan", "Klingon"}};
        r.speech.SpeakGenerating = true; // segments only, no rendering
        QCOMPARE(r.speech.TalkBuild(talk), !speakers.isEmpty()); // with no speaker, nothing to render
        QCOMPARE(r.speech.SegSpeaker.mid(1), speakers);
        QCOMPARE(r.speech.SegText.mid(1), texts);
    }

    // A text for nobody is logged, with the speaker asked for, and cut
    // to a sane length.
    void textWithoutASpeakerIsLogged()
    {
        Rig r;
        r.speech.SpeakGenerating = true;
        const QString longText = QString("word ").repeated(20000);
        QVERIFY(!r.speech.TalkBuild("[s:Martian]" + longText));
        QVERIFY(r.speech.TalkBuild("[s:Vulcan]Hello [s:Tom]Hi"));
        const QStringList w = r.warnings();
        QCOMPARE(w.filter("Talk not spoken: no speaker matches \"Martian\" in: [s:Martian]word word").size(), 1);
        QCOMPARE(w.filter("Part of a talk not spoken: no speaker matches \"Vulcan\": Hello").size(), 1);
        for (const QString& line : w)
            QVERIFY(line.size() < 400);
    }

    void genderCarriesIntoTheNextTalk()
    {
        Rig r;
        r.speech.SpeakGenerating = true;
        QVERIFY(r.speech.TalkBuild("[s:English g:f]hello"));
        QCOMPARE(r.speech.LastTalkGender, 1);
        // English female beats English male; German female scores its gender only.
        QVERIFY(r.speech.TalkBuild("[s:German]hallo [s:Dutch]hoi [s:g:m]hi"));
        QCOMPARE(r.speech.SegSpeaker.mid(1), (QList<int>{2, 3, 1}));
        QCOMPARE(r.speech.LastTalkGender, 2);
    }

    void speakersLoadAndSave()
    {
        Rig r;
        QCOMPARE(r.speech.SpeakerCount, 3);
        QCOMPARE(r.speech.SpeakerList, (QStringList{"01: Tom", "02: Anna", "03: Daan"}));
        QCOMPARE(r.speech.SpkLanguage.mid(1), (QStringList{"English", "German", "Dutch"}));
        QCOMPARE(r.speech.Spkr[1]->speed(), 170);
        QCOMPARE(r.speech.Spkr[2]->speed(), 175); // none given: the engine's own
        QCOMPARE(r.speech.Spkr[2]->pitch(), 50);
        QCOMPARE(r.speech.speakerGender(2), 1);
        // A voice the engine does not offer keeps the default and has no
        // language, but keeps its own section when saved.
        writeFile(r.dir.filePath("speakers.mrw"), crlf({"[klingon]", "FirstName=Worf", "Pitch=20", "[nl]",
                                                         "FirstName=Daan", "[nl]", "FirstName=Twin"}));
        r.speech.SpkrLoadIni();
        r.speech.SpkrLoadEngines();
        QCOMPARE(r.speech.SpeakerCount, 2);
        QCOMPARE(r.speech.SpkLanguage[1], QString());
        QCOMPARE(r.speech.speakerVoice(1), QString("en-us"));
        // A new speaker set to another's voice without the panel never takes
        // that speaker's section.
        r.speech.resizeSpeakers(3);
        r.speech.Spkr[3]->selectMode(6); // nl
        r.speech.SpkFirstName[3] = "Later";
        QCOMPARE(r.speech.SpkrSaveIni(), QStringList{"03: Later"});
        QCOMPARE(IniSectionNames(r.speech.speakersFile()), (QStringList{"klingon", "nl"}));
        QCOMPARE(IniRead(r.speech.speakersFile(), "klingon", "FirstName"), QString("Worf"));
        QCOMPARE(IniRead(r.speech.speakersFile(), "klingon", "Pitch"), QString("20"));
        QCOMPARE(IniRead(r.speech.speakersFile(), "nl", "FirstName"), QString("Daan"));
        QCOMPARE(r.warnings().filter("Speaker 03: Later not saved: its voice nl is another speaker's").size(), 1);
    }

    // Add, then Close without choosing a voice: the new speaker is on the
    // engine's default voice, which Tom has; Tom's section stays his. A
    // voice another speaker has cannot be chosen.
    void speakersNeverReplaceEachOther()
    {
        Rig r;
        Answers answers;
        SpeakerPanel panel(r.speech, r.language, &answers);
        panel.show();
        const QByteArray tom = crlf({"[en-us]", "Speed=170", "Pitch=40", "Gain=10", "FirstName=Tom", "LastName=Baker"});
        panel.cmdAdd_Click();
        panel.tbxName1st_Change("Newcomer");
        QCOMPARE(panel.state().voice, QString("en-us"));
        panel.cmdOptClose_Click();
        QCOMPARE(answers.asked.last(), QString("Not saved, as their voice belongs to another speaker: 04: Newcomer"));
        QVERIFY(readFile(r.speech.speakersFile()).startsWith(tom));
        QCOMPARE(IniSectionNames(r.speech.speakersFile()), (QStringList{"en-us", "de+f2", "nl"}));
        // Daan's voice is his.
        panel.cboSpkr_Click(6); // nl
        QCOMPARE(answers.asked.last(), QString("This voice already belongs to 03: Daan."));
        QCOMPARE(panel.state().voice, QString("en-us"));
        QCOMPARE(r.speech.SpkModeName[4], QString());
        // A voice of its own: saved beside the others.
        panel.cboSpkr_Click(3); // en-gb
        const int asked = int(answers.asked.size());
        panel.cmdOptClose_Click();
        QCOMPARE(answers.asked.size(), asked);
        QCOMPARE(IniSectionNames(r.speech.speakersFile()), (QStringList{"en-us", "de+f2", "nl", "en-gb"}));
        QCOMPARE(IniRead(r.speech.speakersFile(), "en-gb", "FirstName"), QString("Newcomer"));
        QVERIFY(readFile(r.speech.speakersFile()).startsWith(tom));
    }

    // espeak-ng's pitch 0 is its deepest voice: a missing or unreadable
    // Pitch keeps the engine's own (50), and so does a new voice.
    void pitchStaysUnlessSet_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("pitch");
        QTest::newRow("missing") << "" << 50;
        QTest::newRow("not a number") << "Pitch=high" << 50;
        QTest::newRow("outside the limits") << "Pitch=150" << 50;
        QTest::newRow("zero") << "Pitch=0" << 0;
        QTest::newRow("set") << "Pitch=99" << 99;
    }

    void pitchStaysUnlessSet()
    {
        QFETCH(QString, line);
        QFETCH(int, pitch);
        Rig r;
        writeFile(r.dir.filePath("speakers.mrw"), crlf({"[nl]", "FirstName=Daan", line}));
        r.speech.SpkrLoadIni();
        r.speech.SpkrLoadEngines();
        QCOMPARE(r.speech.Spkr[1]->pitch(), pitch);
        QCOMPARE(r.speech.Spkr[1]->speed(), 175);
        SpeakerPanel panel(r.speech, r.language, nullptr);
        panel.show();
        panel.cboSpkr_Click(3); // en-gb: speed and pitch stay
        QCOMPARE(r.speech.speakerVoice(1), QString("en-gb"));
        QCOMPARE(panel.state().pitch, pitch);
        panel.vsbPitch_Change(70);
        panel.cboSpkr_Click(7); // nl+f2
        QCOMPARE(panel.state().pitch, 70);
        r.speech.SpkrSaveIni();
        QCOMPARE(IniRead(r.speech.speakersFile(), "nl+f2", "Pitch"), QString("70"));
    }

    // A profile brings a new speakers file: read at once, or, while a talk
    // renders, as soon as it is done; never saved over in between.
    void reloadedSpeakersWaitForTheRendering()
    {
        Rig r;
        r.speechControl.renderMs = 2000;
        QVERIFY(r.speech.TalkBuild("[s:Tom]Hello"));
        QVERIFY(r.speech.SpeakGenerating);
        const QByteArray loaded = crlf({"[nl]", "FirstName=Nina", "Pitch=30"});
        writeFile(r.speech.speakersFile(), loaded);
        r.speech.reloadSpeakers();
        QVERIFY(r.speech.speakersReloadPending());
        QCOMPARE(r.speech.SpeakerCount, 3);
        r.speech.SpkrSaveIni(); // the program ends now: the file stays
        QCOMPARE(readFile(r.speech.speakersFile()), loaded);
        while (!r.speech.SpeakGenerated) {
            r.clock.advanceMs(100);
            r.speech.pollEngines();
            if (r.speech.SpeakSegEnded)
                r.speech.SpeakTextEndLine();
        }
        QCOMPARE(r.speechControl.spoken, QStringList{"en-us: Hello"});
        r.speech.pollEngines();
        QVERIFY(!r.speech.speakersReloadPending());
        QCOMPARE(r.speech.SpeakerCount, 1);
        QCOMPARE(r.speech.SpeakerList, QStringList{"01: Nina"});
        QCOMPARE(r.speech.speakerVoice(1), QString("nl"));
        QCOMPARE(r.speech.Spkr[1]->pitch(), 30);
        // Idle: at once.
        writeFile(r.speech.speakersFile(), crlf({"[de+f2]", "FirstName=Anna"}));
        r.speech.reloadSpeakers();
        QCOMPARE(r.speech.SpeakerList, QStringList{"01: Anna"});
    }

    // A megabyte of talk text renders (at most ten minutes of tone) instead
    // of overflowing the tone writer.
    void megabyteTalk()
    {
        Rig r;
        SimulatedSpeechEngine e(r.clock, r.speechControl);
        const QString file = r.dir.filePath("long.wav");
        e.setFileName(file);
        e.speak(QString(1 << 20, QLatin1Char('a')));
        WavContext wav(r.log, r.dir.filePath("t.tmp"));
        wav.repair = false;
        QVERIFY(qAbs(WavTime(file, false, wav) - MaxSimulatedTalkSeconds) < 0.01);
        QCOMPARE(ToneWav(-1, 440, 6000, 22050).size(), 44);
        QCOMPARE(ToneWav(std::nan(""), 440, 6000, 22050).size(), 44);
    }

    void speakersAreNotSavedBeforeTheEnginesLoad()
    {
        Rig r;
        const QByteArray before = readFile(r.speech.speakersFile());
        Speech fresh(r.paths, r.log, r.constants, r.lib, r.prog, r.clock, r.language, [](int) {});
        fresh.setEngineFactory([&] { return std::make_unique<SimulatedSpeechEngine>(r.clock, r.speechControl); });
        fresh.SpkrLoadIni();
        fresh.SpkrSaveIni(); // a start that stopped before the first tick
        QCOMPARE(readFile(r.speech.speakersFile()), before);
    }

    void talkRendersAndStartsAtTheTalkoverPoint()
    {
        Rig r;
        r.speechControl.renderMs = 300;
        r.lib.setEntries(Field::TalkoverEnd, r.x, "10");
        r.lib.setEntries(Field::TalkoverStart, r.y, "2");
        r.lib.setEntries(Field::Fadeout, r.x, "1"); // X is gone before Y comes
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]It is <timeEnglish>, the news is next. [s:Anna]Next: <s:1>, a song for you.");
        QList<std::pair<int, int>> selections;
        PlayoutView v;
        v.selectMessage = [&](int start, int length) { selections.append({start, length}); };
        r.playout.setView(v);
        r.playout.AutoMode = true;
        r.play(r.x);
        const QDateTime started = r.clock.now();
        r.run(200 - 10 - 30 - 1);
        QVERIFY(!r.speech.SpeakGenerating && !r.speech.SpeakGenerated); // not yet
        r.run(2);
        QVERIFY(r.speech.SpeakGenerating || r.speech.SpeakGenerated);
        r.run(5);
        QVERIFY(r.speech.SpeakGenerated);
        QCOMPARE(r.speechControl.spoken.size(), 2);
        QVERIFY(r.speechControl.spoken[0].startsWith("en-us: It is"));
        QCOMPARE(r.speechControl.spoken[1], QString("de+f2: Next: Title Y, a song for you."));
        // Merged at 44100 Hz: the lengths of both segments.
        const double total = r.speech.TalkTime[1] + r.speech.TalkTime[2];
        QVERIFY(r.speech.TalkTime[1] > 0.5 && r.speech.TalkTime[2] > 0.5);
        QCOMPARE(r.speech.TalkEndSpan, total - 2);
        // Spoken when X has 10 s left, on the other player, X fading under it.
        while (!r.speech.Speaking)
            r.run(0.1);
        QVERIFY(qAbs(started.msecsTo(r.clock.now()) - 190000) <= 1100);
        QCOMPARE(r.table.NowPlayingFile[2], r.playout.speechFile());
        QVERIFY(r.playout.fading[1]);
        QCOMPARE(r.lib.cueList().count(), 1); // the talk line is gone
        QCOMPARE(r.speech.TalkEndTime, r.speech.SpeakStartTime.addMSecs(qint64(r.speech.TalkEndSpan * 1000)));
        // Y starts when the talk has that long left; segments are highlighted in turn.
        const QString spoken = r.speech.spokenText;
        while (r.table.NowPlayingFile[1] != r.lib.Entries(Field::Path, r.y))
            r.run(0.1);
        QVERIFY(qAbs(r.speech.SpeakStartTime.msecsTo(r.clock.now()) - qint64(r.speech.TalkEndSpan * 1000)) <= 200);
        r.run(5);
        QVERIFY(!r.speech.Speaking);
        QCOMPARE(selections.size(), 2);
        QCOMPARE(spoken.mid(selections[0].first, selections[0].second), r.speech.SegText[1]);
        QCOMPARE(spoken.mid(selections[1].first, selections[1].second), QString("Next: Title Y, a song for you."));
        QVERIFY(r.warnings().filter("Warning").isEmpty());
    }

    // The merge and measuring of a rendered talk run on the station's worker:
    // the talk counts as rendering, and the playout goes on ticking, until
    // the result is taken in a later tick; a talk cancelled meanwhile takes
    // no result.
    void talkMergedOffTheTick()
    {
        Rig r;
        std::vector<std::function<void()>> queued;
        r.speech.setBackground([&](std::function<void()> work) { queued.push_back(std::move(work)); });
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]It is <timeEnglish>. [s:Anna]Next: <s:1>.");
        r.playout.AutoMode = true;
        r.play(r.x);
        for (int i = 0; i < 2500 && queued.empty() && !r.speech.SpeakGenerated; ++i)
            r.run(0.1);
        QCOMPARE(queued.size(), size_t(1));
        QVERIFY(r.speech.SpeakGenerating && !r.speech.SpeakGenerated);
        r.run(3);
        QVERIFY(r.speech.SpeakGenerating && !r.speech.SpeakGenerated);
        // What the merge finds wrong (a segment gone) is logged once, by the
        // tick that takes its result.
        QVERIFY(QFile::remove(r.speech.TalkFile[2]));
        queued.front()();
        queued.clear();
        QVERIFY(r.warnings().filter("exists not").isEmpty());
        r.run(0.2);
        QVERIFY(r.speech.SpeakGenerated && !r.speech.SpeakGenerating);
        QVERIFY(r.speech.TalkTime[1] > 0.5);
        QCOMPARE(r.speech.TalkTime[2], 0.0);
        QVERIFY(QFile::exists(r.speech.MergedTalkFile));
        QCOMPARE(r.warnings().filter("exists not. (MergeWav)").size(), 1);

        // The next talk, its line taken off while it merges.
        r.speech.cancelTalk();
        r.lib.cueList().append({r.constants.Talk, 0, {r.constants.Talk, "[s:Tom]Second talk.", QString()}});
        r.speech.TalkBuild("[s:Tom]Second talk.");
        for (int i = 0; i < 100 && queued.empty() && r.speech.SpeakGenerating; ++i)
            r.run(0.1);
        QCOMPARE(queued.size(), size_t(1));
        const QStringList segments = r.speech.TalkFile.mid(1);
        r.speech.cancelTalk();
        queued.front()();
        r.run(0.5);
        QVERIFY(!r.speech.SpeakGenerated && !r.speech.SpeakGenerating);
        // The dropped merge stopped before it took any file (the next
        // talk's segments may carry the same names).
        QVERIFY(!segments.isEmpty());
        for (const QString& f : segments)
            QVERIFY2(QFile::exists(f), qPrintable(f));

        // A talk whose rendering the playout gave up otherwise (the talk
        // before it ending clears the flags) takes no late result either.
        queued.clear();
        r.speech.TalkBuild("[s:Tom]Third talk.");
        for (int i = 0; i < 100 && queued.empty() && r.speech.SpeakGenerating; ++i)
            r.run(0.1);
        QCOMPARE(queued.size(), size_t(1));
        r.speech.SpeakGenerating = false;
        queued.front()();
        r.run(0.5);
        QVERIFY(!r.speech.SpeakGenerated);
    }

    // The same on a worker thread of its own: the result crosses over and
    // the talk airs.
    void talkMergedOnAWorkerThread()
    {
        Rig r;
        QThreadPool worker;
        worker.setMaxThreadCount(1);
        r.speech.setBackground([&](std::function<void()> work) { worker.start(std::move(work)); });
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]It is <timeEnglish>. [s:Anna]Next: <s:1>.");
        r.playout.AutoMode = true;
        r.play(r.x);
        for (int i = 0; i < 4000 && !r.speech.Speaking; ++i) {
            r.run(0.1);
            if (r.speech.SpeakGenerating)
                QThread::msleep(1);
        }
        QVERIFY(r.speech.Speaking);
        QVERIFY(r.speech.TalkTime[1] > 0.5 && r.speech.TalkTime[2] > 0.5);
        QCOMPARE(r.table.NowPlayingFile[2], r.speech.MergedTalkFile);
        QVERIFY(r.warnings().filter("Warning").isEmpty());
    }

    // A talk rendered but taken off the Cue List before it was spoken (a
    // switch to Manual mode) is forgotten: the next talk is rendered afresh
    // and its own words go on air.
    void aTalkRemovedBeforeItIsSpokenIsForgotten()
    {
        Rig r;
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]First talk.");
        r.playout.AutoMode = true;
        r.play(r.x);
        r.run(175);
        QVERIFY(r.speech.SpeakGenerated);
        r.playout.btnAuto_Click(); // Manual: the talk line and Y leave
        QCOMPARE(r.lib.cueList().count(), 0);
        r.playout.btnAuto_Click(); // Auto again
        r.lib.cueList().insert(0, {r.lib.CueText(r.y), r.y, {}});
        r.lib.cueList().append({r.constants.Talk, 0, {r.constants.Talk, "[s:Tom]Second talk.", QString()}});
        QStringList spoken;
        PlayoutView v;
        v.spoken = [&](const QString& t) { spoken << t; };
        r.playout.setView(v);
        r.run(30);
        QCOMPARE(spoken, QStringList{"Second talk."});
        QVERIFY(r.speechControl.spoken.last().endsWith("Second talk."));
    }

    // A talk at the bottom with nothing playing waits for its rendering and
    // is then spoken, in Manual mode with ads due too (a TalkBefore).
    void aTalkWithNothingPlayingIsSpokenOnceRendered()
    {
        Rig r;
        r.speechControl.renderMs = 1500;
        r.lib.cueList().clear();
        const int spot = r.song("Ad", "spot", "0030", 100);
        r.x = r.entry("Title X");
        r.lib.cueList().insert(0, {r.lib.CueText(spot), spot, {"Ad", "", ""}});
        r.lib.cueList().append({r.constants.Talk, 0, {r.constants.Talk, "[s:Tom]The news.", QString()}});
        r.prog.HardCuePendingSet();
        QVERIFY(r.prog.AdsPending());
        QStringList spoken;
        PlayoutView v;
        v.spoken = [&](const QString& t) { spoken << t; };
        r.playout.setView(v);
        r.run(0.5);
        QVERIFY(spoken.isEmpty()); // rendering: not yet
        r.run(3);
        QCOMPARE(spoken, QStringList{"The news."});
        QVERIFY(!r.warnings().join('\n').contains("Empty file"));
        QCOMPARE(r.table.NowPlayingFile[1], r.playout.speechFile());
        r.run(10);
        QCOMPARE(r.table.NowPlayingFile[2], r.lib.Entries(Field::Path, spot)); // then the ad
    }

    // The next song follows a talk at its end (no gap), and the music under
    // the talk is never cut while still loud when that song takes its
    // player: a fade longer than the talk, or music that ends by itself
    // only after the talk, fades out within the talk.
    void musicUnderAShortTalkFadesOutWithinIt_data()
    {
        QTest::addColumn<QString>("fadeout");
        QTest::addColumn<QString>("overlap"); // talk-over point of X, seconds before its end
        QTest::newRow("fade longer than the talk") << "8" << "";
        QTest::newRow("music ends soon after the talk, no fade") << "" << "6";
    }
    void musicUnderAShortTalkFadesOutWithinIt()
    {
        QFETCH(QString, fadeout);
        QFETCH(QString, overlap);
        Rig r;
        r.lib.setEntries(Field::Fadeout, r.x, fadeout);
        if (!overlap.isEmpty()) {
            r.constants.FadeTime = 8; // longer than what is left: X is not faded by the rule
            r.lib.setEntries(Field::TalkoverEnd, r.x, overlap);
            r.lib.setEntries(Field::OverlapEnd, r.x, overlap);
        }
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]Hi.");
        r.playout.AutoMode = true;
        r.play(r.x);
        const QString xCls = r.table.cls(1);
        while (!r.speech.Speaking)
            r.run(0.1);
        const QDateTime talkStart = r.clock.now().addMSecs(-100); // within the last tick
        const double talk = r.speech.TalkTime.value(1);
        QVERIFY(talk > 0 && talk < 3);
        const QString yPath = r.lib.Entries(Field::Path, r.y);
        while (r.table.NowPlayingFile[1] != yPath && r.table.NowPlayingFile[2] != yPath
               && talkStart.secsTo(r.clock.now()) < 10)
            r.run(0.1);
        QVERIFY2(talkStart.msecsTo(r.clock.now()) <= qint64(talk * 1000) + 300,
                 qPrintable(QString::number(talkStart.msecsTo(r.clock.now()))));
        // X's volumes during the talk: the last one set before it was
        // silenced and stopped is low.
        const auto& vols = r.players.instance(xCls).volumes;
        int lastSounding = -1;
        for (const auto& [when, volume] : vols)
            if (when >= talkStart && volume > 0)
                lastSounding = volume;
            else if (when >= talkStart && volume == 0)
                break;
        QVERIFY2(lastSounding >= 0 && lastSounding <= r.constants.MusicVolHi / 4,
                 qPrintable(QString::number(lastSounding)));
    }

    // The talk plays at the station's target loudness: the gain its player
    // gets brings the merged talk there; with matching off it plays as
    // rendered.
    void talkAtTheTargetLoudness_data()
    {
        QTest::addColumn<double>("target");
        QTest::newRow("-16 LUFS") << -16.0;
        QTest::newRow("-23 LUFS") << -23.0;
        QTest::newRow("off") << 0.0;
    }
    void talkAtTheTargetLoudness()
    {
        QFETCH(double, target);
        Rig r;
        r.constants.TargetLoudness = target;
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]It is <timeEnglish>, the news is next.");
        r.playout.AutoMode = true;
        r.play(r.x);
        while (!r.speech.SpeakGenerated && !r.speech.Speaking)
            r.run(0.1);
        const AudioAnalysis a = AnalyzeAudio(r.speech.MergedTalkFile);
        QVERIFY2(a.ok(), qPrintable(a.error));
        while (!r.speech.Speaking)
            r.run(0.1);
        int p = 0;
        for (int i = 1; i <= 2; ++i)
            if (r.table.NowPlayingFile[i] == r.speech.MergedTalkFile)
                p = i;
        QVERIFY(p > 0);
        const double gain = r.players.instance(r.table.cls(p)).playback.gainDb;
        if (target == 0)
            QCOMPARE(gain, 0.0);
        else
            QVERIFY2(std::abs(a.loudness + gain - target) < 0.05 || a.truePeak + gain <= -0.99,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(a.loudness).arg(a.truePeak).arg(gain)));
        QVERIFY(target == 0 || gain != 0);
    }

    void clockSetBackDuringATalk()
    {
        Rig r;
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]It is <timeEnglish>, the news is next.");
        r.lib.setEntries(Field::Fadeout, r.x, "1");
        r.playout.AutoMode = true;
        r.play(r.x);
        while (!r.speech.Speaking)
            r.run(0.1);
        r.clock.setNow(r.clock.now().addSecs(-3600));
        // The next song still follows the talk, not an hour later.
        r.run(8);
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, r.y));
        QVERIFY(r.warnings().filter("System clock has been set back").size() >= 1);
    }

    void stalledEngineRestartsOnlyInALongSong()
    {
        // X, a talk that hangs in the engine, Y, a second talk, then Z (300 s).
        Rig r;
        int restarts = 0;
        PlayoutHooks h;
        h.restart = [&] { ++restarts; };
        r.playout.setHooks(h);
        r.speechControl.hang = true;
        const int z = r.entry("Title Z");
        r.lengths[r.lib.Entries(Field::Path, z)] = 300;
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]Hello");
        r.lib.cueList().insert(0, {r.constants.Talk, 0, {r.constants.Talk, "[s:Tom]Hello again", QString()}});
        r.lib.cueList().insert(0, {r.lib.CueText(z), z, {}});
        r.playout.AutoMode = true;
        r.play(r.x);
        r.run(200); // the first talk never renders: it is not spoken, and a reset does not help
        QVERIFY(r.warnings().contains("Talk not spoken: its rendering did not finish"));
        QVERIFY(r.warnings().contains("Warning in Segment93: Could not close, preparing to restart..."));
        QVERIFY(r.speech.SpeechRestartNeeded);
        r.run(170); // no restart while a talk is next; the second finds the engine still busy
        QCOMPARE(restarts, 0);
        QVERIFY(r.warnings().contains("Warning in SpeakGen: Speaker 1 not closed! Trying to close..."));
        QVERIFY(r.warnings().contains("Warning in SpeakGen: Could not close, preparing to restart..."));
        QVERIFY(r.speech.SpeechRestartNeeded);
        r.run(30); // Y has less than two minutes left; then Z begins
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, z));
        QCOMPARE(restarts, 0);
        r.run(10); // ... and has played 11 s
        QCOMPARE(restarts, 1);
        QVERIFY(r.warnings().contains("Trying to restart now."));
        QVERIFY(!r.speech.SpeechRestartNeeded);
        // In Manual mode the request is dropped.
        r.speech.SpeechRestartNeeded = true;
        r.playout.AutoMode = false;
        r.run(1);
        QVERIFY(!r.speech.SpeechRestartNeeded);
        QCOMPARE(restarts, 1);
    }

    void renderingWatchdogGivesUp()
    {
        // The talk-over point never comes (the second player keeps playing):
        // after BuildTime the rendering is given up and the engine reset.
        Rig r;
        r.speechControl.hang = true;
        r.lib.cueList().setCueInfo(2, 1, "[s:Tom]Hello");
        r.playout.AutoMode = true;
        r.play(r.x);
        r.lengths[r.lib.Entries(Field::Path, r.y)] = 1000;
        r.playout.cmd2ndPlyr_Click(0, r.y); // wa4: not a main player
        r.playout.talkoverEnd[1] = 40;      // build at 200-70, speak at 160
        r.run(131);
        QVERIFY(r.speech.SpeakGenerating);
        r.playout.talkoverEnd[1] = 0; // now the talk has to wait
        r.run(31);
        QVERIFY(!r.speech.SpeakGenerating);
        QVERIFY(r.warnings().filter("Warning: Generating more than BuildTime since ").size() == 1);
        QVERIFY(r.warnings().contains("Warning: Speaker 1 error due to timeout after generating in Auto mode"));
        QVERIFY(r.warnings().contains("Warning in Segment93: Could not close, preparing to restart..."));
        QVERIFY(r.speech.SpeechRestartNeeded);
        QCOMPARE(r.speech.segmentCount(), 0);
    }

    void restartCanBeCancelled()
    {
        Rig r;
        PlayoutHooks h;
        int restarts = 0;
        h.restart = [&] { ++restarts; };
        h.restartDialog = [&] {
            r.lib.setRestartPending(false); // the operator cancels
            return false;
        };
        r.playout.setHooks(h);
        r.lib.setRestartPending(true);
        r.playout.firstTickPending = false;
        r.run(0.2);
        QCOMPARE(restarts, 0);
        QVERIFY(r.warnings().contains("Restart cancelled by user."));
        QVERIFY(!r.lib.restartPending());
    }

    void restartCountdown()
    {
        Rig r;
        RestartCountdown c(r.language);
        QCOMPARE(c.restartCaption(), QString("Restart Now (10)"));
        QVERIFY(c.warning().contains("unless you press the Cancel Restart button"));
        int ticks = 0;
        QStringList captions;
        while (!c.tick()) {
            ++ticks;
            captions << c.restartCaption();
        }
        // 0 is shown after ten seconds; the restart follows one second later.
        QCOMPARE(captions.indexOf("Restart Now (0)"), 99);
        QCOMPARE(ticks + 1, 110);
        // The warning comes from the language file by its key.
        writeFile(r.dir.filePath("English.mwl"), crlf({"[Strings]", "RestartWarning=Herstart!"}));
        QCOMPARE(RestartCountdown(r.language).warning(), QString("Herstart!"));
    }

    void speakerPanel()
    {
        Rig r;
        Answers answers;
        SpeakerPanel panel(r.speech, r.language, &answers);
        panel.show();
        QCOMPARE(panel.state().selected, 0);
        QCOMPARE(panel.state().voice, QString("en-us"));
        QCOMPARE(panel.state().gender, QString("Male"));
        QCOMPARE(panel.state().language, QString("English (United States)"));
        QCOMPARE(panel.state().voices.first(), QString());
        QCOMPARE(panel.state().voices.size(), r.speech.Spkr[1]->modeCount() + 1);
        // A new voice brings its language; speed and pitch stay within limits.
        panel.lbxSpk_Click(2);
        panel.cboSpkr_Click(3); // en-gb
        QCOMPARE(r.speech.SpkModeName[3], QString("en-gb"));
        QCOMPARE(r.speech.SpkLanguage[3], QString()); // 809 is not in this LangCode.mrw
        panel.vsbSpeed_Change(9999);
        QCOMPARE(panel.state().speed, 450);
        panel.vsbGain_Change(12);
        QCOMPARE(r.speech.SpkGain[3], 12);
        panel.tbxName1st_Change("Dora");
        QCOMPARE(panel.state().lines[2], QString("03: Dora"));
        // Add: a new, voiceless line; no second one until it has a voice.
        panel.cmdAdd_Click();
        QCOMPARE(r.speech.SpeakerCount, 4);
        QCOMPARE(panel.state().lines.last(), QString("04: "));
        QCOMPARE(panel.state().selected, 3);
        QCOMPARE(panel.state().voice, QString("en-us")); // the engine's default voice
        // Delete always takes the last speaker, whichever line is selected.
        panel.lbxSpk_Click(0);
        panel.cmdDel_Click();
        QCOMPARE(r.speech.SpeakerCount, 4); // No
        QCOMPARE(answers.asked.last(), QString("Delete Speaker: Do you want to delete 04:  from the speakers?"));
        answers.yes = true;
        panel.cmdDel_Click();
        QCOMPARE(r.speech.SpeakerCount, 3);
        QCOMPARE(panel.state().selected, 2);
        QCOMPARE(IniSectionNames(r.speech.speakersFile()), (QStringList{"en-us", "de+f2", "en-gb"}));
        QCOMPARE(IniRead(r.speech.speakersFile(), "en-gb", "FirstName"), QString("Dora"));
        QCOMPARE(IniRead(r.speech.speakersFile(), "en-gb", "Speed"), QString("450"));
        panel.cmdOptClose_Click();
        QVERIFY(!panel.state().visible);
        // With no speakers left the panel is cleared and disabled.
        for (int i = 0; i < 3; ++i)
            panel.cmdDel_Click();
        QCOMPARE(r.speech.SpeakerCount, 0);
        QVERIFY(!panel.state().enabled);
        QCOMPARE(panel.state().selected, -1);
        QVERIFY(IniSectionNames(r.speech.speakersFile()).isEmpty());
    }

    void speakerTestPlaysOnTheSecondPlayer()
    {
        Rig r;
        QString played;
        SpeechHooks s;
        s.playTest = [&](const QString& f) { played = f; };
        r.speech.setHooks(s);
        r.speech.cmdTest_Click(1, false); // Auto mode: nothing
        r.speech.pollEngines();
        QVERIFY(played.isEmpty());
        r.speech.SpeakGenerating = true;
        r.speech.cmdTest_Click(1, true); // a talk renders: nothing
        r.speech.SpeakGenerating = false;
        QVERIFY(r.speechControl.spoken.isEmpty());
        r.speech.cmdTest_Click(2, true);
        QCOMPARE(r.speechControl.spoken, QStringList{"de+f2: 1 2 3"});
        r.speech.pollEngines();
        QCOMPARE(played, r.speech.testFile());
        QVERIFY(WavTime(played, false, *std::make_unique<WavContext>(r.log, r.dir.filePath("t.tmp"))) > 0);
        QCOMPARE(r.speech.SpeakEndMode, 0);
    }
};

QTEST_GUILESS_MAIN(TestSpeech)
#include "tst_speech.moc"
