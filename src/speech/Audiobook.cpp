#include "speech/Audiobook.h"

#include "document/SectionAudioFile.h"
#include "files/ReplacingFile.h"
#include "speech/CancelToken.h"
#include "speech/Id3Tag.h"
#include "speech/Mp3Join.h"
#include "speech/SilenceGenerator.h"
#include "text/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// Through a temporary file renamed over the name: a link at the name is
// replaced, its target untouched. On failure *error says why, with the
// folder.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    ReplacingFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                 .arg(path, file.errorText());
    return false;
}

QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.trimmed();
}

} // namespace

QList<Audiobook::Chapter> Audiobook::ChaptersOf(const std::vector<ConversionJob>& jobs) {
    QList<Chapter> chapters;
    for (const ConversionJob& job : jobs)
        chapters.append({job.title, job.path});
    return chapters;
}

QString Audiobook::DefaultPath(const QString& documentFolder, const QString& documentName) {
    return documentFolder +
           SectionAudioFile::DocumentFileName(documentName, QStringLiteral(".mp3"));
}

QString Audiobook::PlaylistPath(const QString& documentFolder, const QString& documentName) {
    return documentFolder +
           SectionAudioFile::DocumentFileName(documentName, QStringLiteral(".m3u8"));
}

QByteArray Audiobook::Playlist(const QList<Chapter>& chapters, const QList<qint64>& lengthsMs,
                               const QString& playlistFolder) {
    QByteArray out = "#EXTM3U\n";
    const QDir folder(playlistFolder);
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const qint64 ms = i < lengthsMs.size() ? lengthsMs[i] : 0;
        out += "#EXTINF:" + NumberText::Fixed(ms / 1000.0, 3).toUtf8() + ',' +
               oneLine(chapters[i].title).toUtf8() + '\n';
        out += folder.relativeFilePath(chapters[i].file).toUtf8() + '\n';
    }
    return out;
}

Audiobook::Result Audiobook::Write(const QList<Chapter>& chapters, const QString& album,
                                   const QString& mp3Path, const QString& playlistPath,
                                   qint64 pauseMs, const Progress& progress,
                                   const CancelToken* cancel) {
    Result result;
    if (chapters.isEmpty()) {
        result.error = QStringLiteral("Das Dokument hat keine Abschnitte.");
        return result;
    }
    const auto stopped = [&] {
        if (!cancel || !cancel->IsCancelled())
            return false;
        result.cancelled = true;
        result.error = QStringLiteral("abgebrochen.");
        return true;
    };
    const auto read = [&](const Chapter& chapter, QByteArray& data) {
        QFile file(chapter.file);
        if (!QFileInfo(chapter.file).isFile() || !file.open(QIODevice::ReadOnly)) {
            result.error =
                QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden.").arg(chapter.file);
            return false;
        }
        data = file.readAll();
        return true;
    };

    // First the chapters' times, for the tag in front of the book; only the
    // pauses' silence is kept, a few kilobytes each.
    QList<qint64> lengths;
    QList<QByteArray> pauses; // before each chapter; empty for the first
    Id3Tag::Fields tag;
    tag.title = album;
    tag.album = album;
    qint64 at = 0;
    std::optional<Mp3Join::StreamFormat> previous;
    for (const Chapter& chapter : chapters) {
        if (stopped())
            return result;
        QByteArray data;
        if (!read(chapter, data))
            return result;
        // The frames' own length: exactly what the joined file plays of this
        // section (the encoder's Info frame, which would trim it, is left out).
        const qint64 length = Mp3Join::DurationMs(data);
        if (length <= 0) {
            result.error =
                QStringLiteral("Die Datei \"%1\" enthält keine MP3-Daten.").arg(chapter.file);
            return result;
        }
        // The pause before this chapter, in the stream of the one before it.
        QByteArray pause;
        if (previous && pauseMs > 0) {
            pause = SilenceGenerator::Frames(*previous, pauseMs);
            at += Mp3Join::DurationMs(pause);
            tag.chapters.last().endMs = at;
        }
        pauses.append(pause);
        previous = Mp3Join::Format(data);
        lengths.append(length);
        result.startsMs.append(at);
        tag.chapters.append({chapter.title, at, at + length});
        at += length;
    }
    result.totalMs = at;

    // Then the book itself, one section at a time.
    ReplacingFile book(mp3Path);
    const auto failed = [&] {
        result.error = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                           .arg(mp3Path, book.errorText());
        book.cancelWriting();
        return result;
    };
    if (!book.open() || !book.write(Id3Tag::Build(tag)))
        return failed();
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        if (stopped()) {
            book.cancelWriting();
            return result;
        }
        QByteArray data;
        if (!read(chapters[i], data)) {
            book.cancelWriting();
            return result;
        }
        if (!book.write(Mp3Join::AudioFrames(pauses[i])) || !book.write(Mp3Join::AudioFrames(data)))
            return failed();
        if (progress)
            progress(static_cast<int>(i + 1), static_cast<int>(chapters.size()));
    }
    if (stopped()) {
        book.cancelWriting();
        return result;
    }
    if (!book.commit())
        return failed();
    if (!writeWhole(playlistPath,
                    Playlist(chapters, lengths, QFileInfo(playlistPath).absolutePath()),
                    &result.error))
        return result;
    result.ok = true;
    return result;
}
