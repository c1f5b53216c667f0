#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What the paid speech services charge, per model, in US dollars per
// million units as the provider publishes them, and the rate that turns
// dollars into Euro. The defaults are the published prices of kPricesDate
// that each engine lists for its models (SpeechEngine::Description);
// pref.ini's "Settings" section overrides each of them:
//
//   PRICE-<model>-CHARACTERS    per million characters sent (tts-1, tts-1-hd)
//   PRICE-<model>-TEXT-TOKENS   per million text tokens sent
//   PRICE-<model>-AUDIO-TOKENS  per million audio tokens received
//   PRICE-<model>-OUTPUT-TEXT-TOKENS  per million text tokens received (the
//                               transcript of a realtime model)
//   EURO-PER-DOLLAR             the exchange rate
//
// A model the table does not know has no price until pref.ini gives one.
class PriceTable {
public:
    struct Price {
        double perMillionCharacters = 0;
        double perMillionTextTokens = 0;
        double perMillionAudioTokens = 0;
        double perMillionOutputTextTokens = 0;

        bool operator==(const Price&) const = default;
    };

    // The day the default prices and the rate were read from the providers'
    // pages.
    static constexpr const char* kPricesDate = "2026-12-16";
    static constexpr double kDefaultEuroPerDollar = 0.86;
    // Audio tokens of the output per second of speech, as the provider
    // counts them (one per 50 ms).
    static constexpr double kAudioTokensPerSecond = 20.0;
    // German text in the models' text tokens, roughly.
    static constexpr double kCharactersPerTextToken = 4.0;

    // The published prices of every engine's models.
    static PriceTable Defaults();
    // The published prices with pref.ini's overrides, for the models of the
    // table and models (the ones the settings name).
    static PriceTable Load(const QString& prefPath, const QStringList& models = {});

    // The price of model (in any case); nothing when the table has none.
    std::optional<Price> Find(const QString& model) const;
    void Set(const QString& model, const Price& price);

    // What one run costs in Euro: characters sent in requests requests
    // (each also sending overheadTokens text tokens of instructions) for
    // audioMs of speech, and the same characters back as text where the
    // model sends a transcript. Nothing when model has no price.
    std::optional<double> Euro(const QString& model, qint64 characters, qint64 audioMs,
                               qint64 requests = 0, int overheadTokens = 0) const;

    double euroPerDollar = kDefaultEuroPerDollar;

    bool operator==(const PriceTable&) const = default;

private:
    QMap<QString, Price> m_prices; // by model in lower case
};
