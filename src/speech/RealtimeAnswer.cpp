#include "speech/RealtimeAnswer.h"

#include "speech/TranscriptCheck.h"

#include <QJsonObject>

#include <algorithm>
#include <utility>

bool RealtimeAnswer::AddAudio(const QString& itemId, const QByteArray& pcm) {
    // The cap holds for all items of the answer together.
    if (m_pcmTaken + pcm.size() > m_pcmCap)
        return false;
    m_pcmTaken += pcm.size();
    itemOf(itemId).pcm += pcm;
    return true;
}

bool RealtimeAnswer::AddTranscript(const QString& itemId, const QString& delta) {
    itemOf(itemId).transcript += delta;
    m_transcriptTaken += delta.size();
    return m_transcriptTaken <= std::max<qsizetype>(1 << 16, 8 * m_text.size());
}

void RealtimeAnswer::NotePhases(const QJsonArray& items) {
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QString phase = item.value(QLatin1String("phase")).toString();
        if (item.value(QLatin1String("id")).isString() && !phase.isEmpty())
            itemOf(item.value(QLatin1String("id")).toString()).phase = phase;
    }
}

bool RealtimeAnswer::TakeReading(QByteArray& pcm, QString& transcript) {
    Item* reading = chooseReading();
    if (!reading)
        return false;
    pcm = std::move(reading->pcm);
    transcript = std::move(reading->transcript);
    m_items.clear();
    return true;
}

QString RealtimeAnswer::TooLargeText() const {
    return QStringLiteral("Die Antwort des Dienstes ist größer als %1 MB, mehr als jede "
                          "Sprachausgabe dieses Textes; die Sitzung wurde abgebrochen.")
        .arg(QString::number((m_pcmCap + (1 << 20) - 1) >> 20));
}

RealtimeAnswer::Item& RealtimeAnswer::itemOf(const QString& id) {
    for (Item& item : m_items)
        if (item.id == id)
            return item;
    m_items.push_back(Item{id, {}, {}, {}});
    return m_items.back();
}

RealtimeAnswer::Item* RealtimeAnswer::chooseReading() {
    Item* best = nullptr;
    int bestDistance = 0;
    for (Item& item : m_items) {
        if (item.pcm.size() < 2)
            continue;
        if (item.phase == QLatin1String("final_answer"))
            return &item;
        if (item.phase == QLatin1String("commentary"))
            continue;
        const int distance = TranscriptCheck::Distance(m_text, item.transcript);
        if (!best || distance < bestDistance) {
            best = &item;
            bestDistance = distance;
        }
    }
    return best;
}
