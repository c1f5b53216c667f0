#include "speech/EspeakEngine.h"

#include "speech/CancelToken.h"
#include "speech/LameEncoder.h"

#include <espeak-ng/speak_lib.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

namespace {

using Code = SynthesisOutcome::Code;

constexpr int kBitrateKbps = 64;

// What the synthesis callback fills for the one call in progress.
struct Collector {
    std::vector<int16_t>* pcm = nullptr;
    const CancelToken* cancel = nullptr;
    bool wasCancelled = false;
    bool outOfMemory = false;
};

// The variant each voice name speaks in, chosen to sound apart in pitch
// and timbre: a woman's voice for alloy, nova and shimmer, a man's for echo,
// fable (with espeak-ng's echo) and onyx (the deepest).
constexpr std::pair<const char*, const char*> kVariants[] = {
    {"alloy", "f1"}, {"echo", "m1"}, {"fable", "m2"},
    {"onyx", "m8"},  {"nova", "f5"}, {"shimmer", "f4"},
};

const char* const kGerman = "de";

// Guards every use of libespeak-ng and the state below.
std::mutex g_mutex;
Collector* g_collector = nullptr;
bool g_initTried = false;
int g_sampleRate = 0;
QString g_initError;
QByteArray g_voice; // the voice espeak-ng speaks in now

// Returns 1 to make espeak-ng stop, 0 to go on.
int onSynth(short* wav, int count, espeak_EVENT*) {
    Collector* c = g_collector;
    if (!c)
        return 1;
    if (wav && count > 0) {
        try {
            c->pcm->insert(c->pcm->end(), wav, wav + count);
        } catch (const std::bad_alloc&) {
            c->outOfMemory = true; // a C callback must not throw
            return 1;
        }
    }
    if (c->cancel && c->cancel->IsCancelled()) {
        c->wasCancelled = true;
        return 1;
    }
    return 0;
}

// Loads libespeak-ng and the German voice the first time; g_mutex is held.
bool ensureInitialised() {
    if (g_initTried)
        return g_sampleRate > 0;
    g_initTried = true;
    // DONT_EXIT: without it a missing data folder ends the whole program.
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        g_initError = QStringLiteral("Die Sprachausgabe espeak-ng kann nicht gestartet werden "
                                     "(ist das Paket espeak-ng-data installiert?).");
        return false;
    }
    espeak_SetSynthCallback(&onSynth);
    if (espeak_SetVoiceByName(kGerman) != EE_OK) {
        g_initError = QStringLiteral("Die deutsche Stimme von espeak-ng ist nicht installiert "
                                     "(Paket espeak-ng-data).");
        return false;
    }
    g_voice = kGerman;
    g_sampleRate = rate;
    return true;
}

// Switches to voice when espeak-ng speaks another one; g_mutex is held. A
// name that is not ours to choose (only "de" and its variants are) or a
// variant that is not installed speaks the plain German voice.
void useVoice(const QString& voice) {
    QByteArray wanted = voice.toLatin1();
    if (wanted != kGerman && !wanted.startsWith("de+"))
        wanted = kGerman;
    if (wanted == g_voice)
        return;
    if (espeak_SetVoiceByName(wanted.constData()) == EE_OK) {
        g_voice = wanted;
        return;
    }
    espeak_SetVoiceByName(kGerman);
    g_voice = kGerman;
}

SynthesisOutcome fail(Code code, const QString& text) {
    return SynthesisOutcome::Failure(code, text);
}

} // namespace

int EspeakEngine::SpeechRate(double speed) {
    if (!std::isfinite(speed))
        return espeakRATE_NORMAL;
    const double rate = std::round(espeakRATE_NORMAL * speed);
    return int(std::clamp(rate, double(espeakRATE_MINIMUM), double(espeakRATE_MAXIMUM)));
}

QString EspeakEngine::VariantOf(const QString& voiceName) {
    const QString name = voiceName.trimmed().toLower();
    for (const auto& [voice, variant] : kVariants) {
        if (name == QLatin1String(voice))
            return QLatin1String(variant);
    }
    return {};
}

QString EspeakEngine::SpeakingVoice(const QString& documentVoice) const {
    const QString variant = VariantOf(documentVoice);
    return variant.isEmpty() ? QLatin1String(kGerman) : QLatin1String(kGerman) + u'+' + variant;
}

SynthesisOutcome EspeakEngine::SynthesizePcm(const QString& text, double speed,
                                             std::vector<int16_t>& pcm, int& sampleRate,
                                             const CancelToken* cancel, const QString& voice) {
    pcm.clear();
    // A zero character would end the text early for espeak-ng.
    QString spoken = text.trimmed();
    spoken.replace(QChar(u'\0'), QChar(u' '));
    if (spoken.isEmpty())
        return fail(Code::EmptyText, QStringLiteral("Der Text ist leer."));
    QByteArray utf8;
    try {
        utf8 = spoken.toUtf8();
    } catch (const std::bad_alloc&) {
        return fail(Code::InternalError, QStringLiteral("Der Speicher reicht nicht."));
    }

    std::lock_guard lock(g_mutex);
    if (!ensureInitialised())
        return fail(Code::EngineUnavailable, g_initError);
    sampleRate = g_sampleRate;
    useVoice(voice);
    if (espeak_SetParameter(espeakRATE, SpeechRate(speed), 0) != EE_OK)
        return fail(Code::SynthesisFailed,
                    QStringLiteral("espeak-ng nimmt die Geschwindigkeit nicht an."));

    Collector collector;
    collector.pcm = &pcm;
    collector.cancel = cancel;
    g_collector = &collector;
    // Plain text: no SSML and no phoneme input, so the text cannot steer the engine.
    const espeak_ERROR rc =
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    g_collector = nullptr;

    if (collector.outOfMemory)
        return fail(Code::InternalError, QStringLiteral("Der Speicher reicht nicht."));
    if (collector.wasCancelled) {
        pcm.clear();
        return fail(Code::Cancelled, QStringLiteral("Abgebrochen."));
    }
    if (rc != EE_OK)
        return fail(Code::SynthesisFailed,
                    QStringLiteral("espeak-ng meldet den Fehler %1.").arg(int(rc)));
    if (pcm.empty())
        return fail(Code::ServiceError, QStringLiteral("espeak-ng hat keine Sprache erzeugt."));
    return SynthesisOutcome::Success();
}

SynthesisOutcome EspeakEngine::Speak(const QString& text, const QString& voice, double speed,
                                     const CancelToken& cancel, SpokenPart& out,
                                     const Status&) const {
    out = SpokenPart();
    std::vector<int16_t> pcm;
    int sampleRate = 0;
    SynthesisOutcome outcome = SynthesizePcm(text, speed, pcm, sampleRate, &cancel, voice);
    if (!outcome.ok())
        return outcome;
    // Encoding needs no lock, so another caller can already use espeak-ng.
    QString error;
    out.mp3 = LameEncoder::Encode(pcm.data(), pcm.size(), sampleRate, kBitrateKbps, &error);
    if (out.mp3.isEmpty())
        return fail(Code::InternalError,
                    QStringLiteral("Die MP3-Kodierung ist fehlgeschlagen: ") + error);
    out.pcm.samples = std::move(pcm);
    out.pcm.sampleRate = sampleRate;
    return outcome;
}

SpeechEngine::Description EspeakEngine::Describe() {
    Description d;
    d.key = kKey;
    d.name = QStringLiteral("Lokal (offline)");
    d.aliases = {QStringLiteral("lokal"), QStringLiteral("offline")};
    QStringList mapped;
    for (const auto& [voice, variant] : kVariants) {
        d.voices << QLatin1String(voice);
        mapped << QStringLiteral("%1 → %2+%3")
                      .arg(QLatin1String(voice), QLatin1String(kGerman), QLatin1String(variant));
    }
    d.offeredVoices = d.voices;
    d.help = QStringLiteral("Offline mit espeak-ng, ohne Schlüssel: %1, andere Namen → %2. Tempo "
                            "wie eingestellt.")
                 .arg(mapped.join(QStringLiteral(", ")), QLatin1String(kGerman));
    d.create = [](const EngineSource&) -> std::unique_ptr<SpeechEngine> {
        return std::make_unique<EspeakEngine>();
    };
    return d;
}

const SpeechEngine::Description& EspeakEngine::Info() const {
    static const Description description = Describe();
    return description;
}
