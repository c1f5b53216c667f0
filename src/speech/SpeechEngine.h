#pragma once

#include "speech/PcmAudio.h"
#include "speech/SynthesisOutcome.h"
#include "speech/SynthesisSettings.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CancelToken;

// What an engine spoke for one part of a text.
struct SpokenPart {
    QByteArray mp3;
    // What the engine says it spoke, for engines that say so; compared with
    // the text to notice a reading that is not verbatim.
    std::optional<QString> transcript;
    // The sound before it was encoded, for engines that make it themselves:
    // the run adjusts its loudness before the one encoding of the file.
    PcmAudio pcm;
};

// A speech engine: speaks one part of a section's text as MP3. The run
// (ConversionRun → SectionSynthesis) splits texts into parts, retries and
// joins; an engine only speaks and says how it went.
//
// Speak may be called from several threads at once and returns as soon as
// the cancel token is cancelled (with Code::Cancelled).
class SpeechEngine {
public:
    using Status = std::function<void(const QString& text)>;

    virtual ~SpeechEngine() = default;

    // Speaks text with voice (as SpeakingVoice gives it) at speed (as
    // SpeakingSpeed gives it) and puts the MP3 into out. status receives
    // progress texts for the user.
    virtual SynthesisOutcome Speak(const QString& text, const QString& voice, double speed,
                                   const CancelToken& cancel, SpokenPart& out,
                                   const Status& status = {}) const = 0;

    // The voice the engine speaks for a voice named in the document.
    virtual QString SpeakingVoice(const QString& documentVoice) const { return documentVoice; }
    // The speed the engine speaks for a document's speed (its own limits).
    virtual double SpeakingSpeed(double speed) const { return speed; }
    // What the user is told about a section's voice and speed: how the
    // engine adapted them, or nothing. This one names a speed outside the
    // engine's limits.
    virtual QString AdaptationNote(const QString& documentVoice, double speed) const;
    // The longest text of one request in characters; 0 when any length goes.
    virtual int PartLimit() const = 0;
    // The model that speaks, as files' fingerprints and voice samples name it.
    virtual QString Model() const = 0;
    // Why the engine will not speak with the settings it was made from
    // (German, for the user), checked before a run sends anything; empty
    // when it will.
    virtual QString Refusal() const { return {}; }
    // How many requests may run at once.
    virtual int MaxParallel() const { return 16; }
    // The text tokens each request sends besides its text (instructions,
    // the request around the text), for the estimate before a run.
    virtual int OverheadTokens() const { return 0; }

    // What an engine is, as the settings, the run and the user see it. Each
    // engine class gives its own (a static Describe()); the table in
    // SpeechEngine.cpp lists them, one line each.
    struct Description {
        QString key;       // pref.ini "ENGINE" and --engine
        QString name;      // what users see
        bool paid = false; // sends the text to a service that charges for it
        // Its own keys in pref.ini's "Settings" section, beside the common ones.
        QStringList prefKeys;
        // German, for the settings dialog: the voices and speeds it takes
        // and what it makes of the document's.
        QString help;
        // Its messages name the section and part they belong to (an engine
        // that reads a section in many short parts).
        bool namesSection = false;
        // The engine to offer when the service no longer knows this one's
        // models; empty for none.
        QString successor;
        // The models the service shuts down on retiredOn. A file one of them
        // made stays current for a section that asks for its voice, whatever
        // engine speaks now: it cannot be made again the same way, and
        // making it again costs the user a second time.
        QStringList retiredModels;
        QDate retiredOn;
        // Whether model is one of retiredModels, or a dated snapshot of one
        // ("gpt-4o-mini-tts-2025-12-15"), and today is on or after retiredOn.
        bool IsRetired(const QString& model, const QDate& today) const;
        // Reads its prefKeys from pref.ini into settings.
        void (*load)(const QString& prefPath, SynthesisSettings& settings) = nullptr;
        std::unique_ptr<SpeechEngine> (*create)(const SynthesisSettings& settings) = nullptr;
    };
    // The engines the program knows, in the order the settings list them.
    static QList<Description> All();
    // The engine with this key (case and blanks aside); nothing for none.
    static std::optional<Description> Find(const QString& key);
    // The engine with this key; the first one for a key no engine has.
    static Description Describe(const QString& key);

    // The engine settings.engine names, set up from settings.
    static std::unique_ptr<SpeechEngine> Create(const SynthesisSettings& settings);
};
