#include "speech/SynthesisConfig.h"

#include "settings/ProfileFile.h"
#include "speech/LoudnessNormaliser.h"
#include "speech/RealtimeEngine.h"
#include "speech/SectionFingerprint.h"
#include "speech/SpeechEngine.h"
#include "text/NumberText.h"

#include <cmath>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Settings");

int readInt(const QString& prefPath, const QString& key, int fallback, int low, int high) {
    bool ok = false;
    const int value = ProfileFile::ReadString(prefPath, kSection, key).toInt(&ok);
    return ok ? std::clamp(value, low, high) : fallback;
}

} // namespace

QString SynthesisConfig::EngineKey(SynthesisSettings::Engine engine) {
    return SpeechEngine::Describe(engine).key;
}

bool SynthesisConfig::ParseEngine(const QString& key, SynthesisSettings::Engine& engine) {
    for (const SpeechEngine::Description& e : SpeechEngine::All()) {
        if (key.trimmed().compare(e.key, Qt::CaseInsensitive) == 0) {
            engine = e.engine;
            return true;
        }
    }
    return false;
}

SynthesisSettings::Engine SynthesisConfig::StoredEngine(const QString& prefPath) {
    SynthesisSettings::Engine engine = SynthesisSettings::Engine::OpenAI;
    ParseEngine(ProfileFile::ReadString(prefPath, kSection, QStringLiteral("ENGINE")), engine);
    return engine;
}

bool SynthesisConfig::StoreEngine(const QString& prefPath, SynthesisSettings::Engine engine,
                                  int* errorCode) {
    return ProfileFile::WriteString(prefPath, kSection, QStringLiteral("ENGINE"), EngineKey(engine),
                                    errorCode);
}

bool SynthesisConfig::ChangedOnly(const QString& prefPath) {
    return readInt(prefPath, QStringLiteral("CHANGED-ONLY"), 0, 0, 1) == 1;
}

bool SynthesisConfig::StoreChangedOnly(const QString& prefPath, bool on, int* errorCode) {
    return ProfileFile::WriteString(prefPath, kSection, QStringLiteral("CHANGED-ONLY"),
                                    on ? QStringLiteral("1") : QStringLiteral("0"), errorCode);
}

std::optional<double> SynthesisConfig::Loudness(const QString& prefPath) {
    return LoudnessNormaliser::ParseTarget(
        ProfileFile::ReadString(prefPath, kSection, QStringLiteral("LOUDNESS")));
}

bool SynthesisConfig::StoreLoudness(const QString& prefPath, std::optional<double> lufs,
                                    int* errorCode) {
    return ProfileFile::WriteString(prefPath, kSection, QStringLiteral("LOUDNESS"),
                                    lufs ? NumberText::Fixed(*lufs, 1) : QString(), errorCode);
}

qint64 SynthesisConfig::ChapterPauseMs(const QString& prefPath) {
    const QString text =
        ProfileFile::ReadString(prefPath, kSection, QStringLiteral("CHAPTER-PAUSE")).trimmed();
    int consumed = 0;
    const double seconds = NumberText::ParseLeading(text, &consumed);
    if (text.isEmpty() || consumed != text.size() || !std::isfinite(seconds))
        return kDefaultChapterPauseMs;
    return std::clamp<qint64>(std::llround(seconds * 1000.0), 0, kMaxChapterPauseMs);
}

bool SynthesisConfig::StoreChapterPauseMs(const QString& prefPath, qint64 ms, int* errorCode) {
    return ProfileFile::WriteString(prefPath, kSection, QStringLiteral("CHAPTER-PAUSE"),
                                    NumberText::Fixed(double(ms) / 1000.0, 1), errorCode);
}

SynthesisSettings::Engine SynthesisConfig::ActiveEngine(const QString& prefPath,
                                                        const QString& apiKey) {
    return apiKey.trimmed().isEmpty() ? SynthesisSettings::Engine::Local : StoredEngine(prefPath);
}

SynthesisSettings SynthesisConfig::Load(const QString& prefPath, const QString& apiKey,
                                        const QString& baseUrl,
                                        std::optional<SynthesisSettings::Engine> engine) {
    SynthesisSettings settings;
    settings.apiKey = apiKey;
    settings.engine = engine ? *engine : ActiveEngine(prefPath, apiKey);
    settings.http.baseUrl = baseUrl;
    settings.http.model = ProfileFile::ReadString(prefPath, kSection, QStringLiteral("MODEL"));
    settings.http.caBundle = qEnvironmentVariable("SSL_CERT_FILE");
    const QString realtime =
        ProfileFile::ReadString(prefPath, kSection, QStringLiteral("REALTIME-URL"));
    // Without an address of its own, Realtime goes to the speech endpoint's
    // service, so that OPENAI_BASE_URL or "API-URL" move both.
    settings.realtimeUrl =
        realtime.trimmed().isEmpty() ? RealtimeEngine::AddressFor(baseUrl) : realtime.trimmed();
    settings.parallel = readInt(prefPath, QStringLiteral("PARALLEL"), 4, 1, 16);
    settings.pronunciations = PronunciationList::Load(PronunciationList::PathFor(prefPath));
    settings.partLimit = readInt(prefPath, QStringLiteral("PART-LIMIT"), 4096, 100, 1000000);
    settings.realtimePartLimit =
        readInt(prefPath, QStringLiteral("REALTIME-PART-LIMIT"), RealtimeEngine::kDefaultPartLimit,
                100, RealtimeEngine::kMaxOutputTokens);
    settings.rereads = readInt(prefPath, QStringLiteral("REREADS"), 2, 0, 2);
    settings.loudnessLufs = Loudness(prefPath);
    settings.prices = PriceTable::Load(prefPath, {settings.http.model, settings.realtimeModel,
                                                  SectionFingerprint::Model(settings)});
    return settings;
}
