#include "speech/PriceTable.h"

#include "settings/ProfileFile.h"
#include "speech/SpeechEngine.h"
#include "text/NumberText.h"

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Settings");

// A price or rate from pref.ini: a number of at least 0 written with '.';
// anything else keeps the default.
std::optional<double> readNumber(const QString& prefPath, const QString& key) {
    const QString text = ProfileFile::ReadString(prefPath, kSection, key).trimmed();
    int consumed = 0;
    const double value = NumberText::ParseLeading(text, &consumed);
    if (text.isEmpty() || consumed != text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

PriceTable PriceTable::Defaults() {
    // Each engine publishes the prices of its models.
    PriceTable table;
    for (const SpeechEngine::Description& engine : SpeechEngine::All())
        for (const auto& [model, price] : engine.prices)
            table.Set(model, price);
    return table;
}

PriceTable PriceTable::Load(const QString& prefPath, const QStringList& models) {
    PriceTable table = Defaults();
    if (const auto rate = readNumber(prefPath, QStringLiteral("EURO-PER-DOLLAR")))
        table.euroPerDollar = *rate;
    QStringList all = table.m_prices.keys();
    for (const QString& model : models) {
        const QString key = model.trimmed().toLower();
        if (!key.isEmpty() && !all.contains(key))
            all << key;
    }
    for (const QString& model : all) {
        const QString prefix = QStringLiteral("PRICE-") + model + u'-';
        const auto characters = readNumber(prefPath, prefix + QStringLiteral("CHARACTERS"));
        const auto text = readNumber(prefPath, prefix + QStringLiteral("TEXT-TOKENS"));
        const auto audio = readNumber(prefPath, prefix + QStringLiteral("AUDIO-TOKENS"));
        const auto outputText = readNumber(prefPath, prefix + QStringLiteral("OUTPUT-TEXT-TOKENS"));
        if (!characters && !text && !audio && !outputText)
            continue;
        Price price = table.Find(model).value_or(Price{});
        price.perMillionCharacters = characters.value_or(price.perMillionCharacters);
        price.perMillionTextTokens = text.value_or(price.perMillionTextTokens);
        price.perMillionAudioTokens = audio.value_or(price.perMillionAudioTokens);
        price.perMillionOutputTextTokens = outputText.value_or(price.perMillionOutputTextTokens);
        table.Set(model, price);
    }
    return table;
}

std::optional<PriceTable::Price> PriceTable::Find(const QString& model) const {
    const auto found = m_prices.constFind(model.trimmed().toLower());
    if (found == m_prices.constEnd())
        return std::nullopt;
    return *found;
}

void PriceTable::Set(const QString& model, const Price& price) {
    m_prices.insert(model.trimmed().toLower(), price);
}

std::optional<double> PriceTable::Euro(const QString& model, qint64 characters, qint64 audioMs,
                                       qint64 requests, int overheadTokens) const {
    const std::optional<Price> price = Find(model);
    if (!price)
        return std::nullopt;
    const double textTokens =
        double(characters) / kCharactersPerTextToken + double(requests) * overheadTokens;
    const double audioTokens = audioMs / 1000.0 * kAudioTokensPerSecond;
    const double transcriptTokens = double(characters) / kCharactersPerTextToken;
    const double dollars =
        (double(characters) * price->perMillionCharacters +
         textTokens * price->perMillionTextTokens + audioTokens * price->perMillionAudioTokens +
         transcriptTokens * price->perMillionOutputTextTokens) /
        1e6;
    return dollars * euroPerDollar;
}
