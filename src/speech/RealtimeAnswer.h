#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <vector>

// The output items of one Realtime response, with their audio and
// transcripts. A reasoning model may speak a short preamble of its own as
// an item before the reading; only the reading is kept, items are never
// joined. The answer as a whole has caps: PCM of at most pcmCap bytes, and
// transcripts not far longer than the text.
class RealtimeAnswer {
public:
    RealtimeAnswer(const QString& text, qint64 pcmCap) : m_text(text), m_pcmCap(pcmCap) {}

    // Audio of the item itemId ("" for answers without ids, which are one
    // item); false, and nothing added, when it would take the answer
    // beyond the cap.
    bool AddAudio(const QString& itemId, const QByteArray& pcm);
    // Transcript of the item itemId; false once the transcripts are far
    // longer than the text, which no reading of it is.
    bool AddTranscript(const QString& itemId, const QString& delta);
    // The phases the service gives output items ("commentary" for a
    // preamble, "final_answer" for the reading), from item objects.
    void NotePhases(const QJsonArray& items);

    // Moves the reading's audio and transcript out and forgets the other
    // items: the item marked final; where none is, of those not marked as
    // commentary the one whose transcript is closest to the text. False
    // when no item holds a sample.
    bool TakeReading(QByteArray& pcm, QString& transcript);

    // Why the answer was given up once it grew beyond its caps, in German.
    QString TooLargeText() const;

private:
    struct Item {
        QString id;
        QString phase; // "commentary", "final_answer", or none
        QByteArray pcm;
        QString transcript;
    };

    Item& itemOf(const QString& id);
    Item* chooseReading();

    const QString m_text; // a copy: the answer may outlive the caller's string
    const qint64 m_pcmCap;
    std::vector<Item> m_items;
    qint64 m_pcmTaken = 0;
    qsizetype m_transcriptTaken = 0;
};
