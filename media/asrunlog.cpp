/*
 * Reads the station's log bytes into entries, one per line that holds a 19-character timestamp,
 * then a tab, then an absolute path; name() drops the folder.
 */
#include "media/asrunlog.h"

QString AsRunEntry::name() const
{
    // Without a '/', lastIndexOf gives -1 and the whole path is kept.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QList<AsRunEntry> ParseAsRunLog(const QByteArray& bytes)
{
    QList<AsRunEntry> items;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // A tab before index 19 leaves no room for the timestamp.
        if (tab < 19 || line.startsWith(QLatin1Char(' ')))
            continue;
        const QStringView item = line.mid(tab + 1);
        if (!item.startsWith(QLatin1Char('/')))
            continue;
        const QDateTime time = QDateTime::fromString(line.left(19).toString(),
                                                     QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!time.isValid())
            continue;
        AsRunEntry e;
        e.time = time;
        e.path = item.toString();
        // An entry is marked as talk by its file name alone.
        e.talk = e.path.endsWith(QLatin1String("/mrwjm.wav"));
        items << e;
    }
    return items;
}
