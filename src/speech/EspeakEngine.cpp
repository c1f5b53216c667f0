#include "speech/EspeakEngine.h"

#include "speech/LameEncoder.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace {

constexpr int kBitrateKbps = 64;

// What the synthesis callback fills for the one call in progress.
struct Collector {
    std::vector<int16_t>* pcm = nullptr;
    const std::function<bool()>* cancelled = nullptr;
    bool wasCancelled = false;
    bool outOfMemory = false;
};

// Guards every use of libespeak-ng and the state below.
std::mutex g_mutex;
Collector* g_collector = nullptr;
bool g_initTried = false;
int g_sampleRate = 0;
QString g_initError;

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
    if (*c->cancelled && (*c->cancelled)()) {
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
    if (espeak_SetVoiceByName("de") != EE_OK) {
        g_initError = QStringLiteral("Die deutsche Stimme von espeak-ng ist nicht installiert "
                                     "(Paket espeak-ng-data).");
        return false;
    }
    g_sampleRate = rate;
    return true;
}

int fail(QString* message, int code, const QString& text) {
    if (message)
        *message = text;
    return code;
}

} // namespace

int EspeakEngine::SpeechRate(double speed) {
    if (!std::isfinite(speed))
        return espeakRATE_NORMAL;
    const double rate = std::round(espeakRATE_NORMAL * speed);
    return int(std::clamp(rate, double(espeakRATE_MINIMUM), double(espeakRATE_MAXIMUM)));
}

int EspeakEngine::SynthesizePcm(const QString& text, double speed, std::vector<int16_t>& pcm,
                                int& sampleRate, QString* message,
                                const std::function<bool()>& cancelled) {
    pcm.clear();
    // A zero character would end the text early for espeak-ng.
    QString spoken = text.trimmed();
    spoken.replace(QChar(u'\0'), QChar(u' '));
    if (spoken.isEmpty())
        return fail(message, kEmptyText, QStringLiteral("Der Text ist leer."));
    QByteArray utf8;
    try {
        utf8 = spoken.toUtf8();
    } catch (const std::bad_alloc&) {
        return fail(message, kEncodeFailed, QStringLiteral("Der Speicher reicht nicht."));
    }

    std::lock_guard lock(g_mutex);
    if (!ensureInitialised())
        return fail(message, kUnavailable, g_initError);
    sampleRate = g_sampleRate;
    if (espeak_SetParameter(espeakRATE, SpeechRate(speed), 0) != EE_OK)
        return fail(message, kSynthFailed,
                    QStringLiteral("espeak-ng nimmt die Geschwindigkeit nicht an."));

    Collector collector;
    collector.pcm = &pcm;
    collector.cancelled = &cancelled;
    g_collector = &collector;
    // Plain text: no SSML and no phoneme input, so the text cannot steer the engine.
    const espeak_ERROR rc =
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    g_collector = nullptr;

    if (collector.outOfMemory)
        return fail(message, kEncodeFailed, QStringLiteral("Der Speicher reicht nicht."));
    if (collector.wasCancelled) {
        pcm.clear();
        return fail(message, kCancelled, QStringLiteral("Abgebrochen."));
    }
    if (rc != EE_OK)
        return fail(message, kSynthFailed,
                    QStringLiteral("espeak-ng meldet den Fehler %1.").arg(int(rc)));
    if (pcm.empty())
        return fail(message, kNoSpeech, QStringLiteral("espeak-ng hat keine Sprache erzeugt."));
    return kOk;
}

int EspeakEngine::Synthesize(const QString& text, double speed, QByteArray& mp3, QString* message,
                             const std::function<bool()>& cancelled) {
    mp3.clear();
    std::vector<int16_t> pcm;
    int sampleRate = 0;
    const int rc = SynthesizePcm(text, speed, pcm, sampleRate, message, cancelled);
    if (rc != kOk)
        return rc;
    // Encoding needs no lock, so another caller can already use espeak-ng.
    QString error;
    mp3 = LameEncoder::Encode(pcm.data(), pcm.size(), sampleRate, kBitrateKbps, &error);
    if (mp3.isEmpty())
        return fail(message, kEncodeFailed,
                    QStringLiteral("Die MP3-Kodierung ist fehlgeschlagen: ") + error);
    return kOk;
}
