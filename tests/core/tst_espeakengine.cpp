#include "Mpg123Probe.h"
#include "speech/CancelToken.h"
#include "speech/EspeakEngine.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

const QString kSentence = QStringLiteral(
    "Guten Tag. Dies ist ein kurzer deutscher Satz mit Umlauten: Bär, Öl, Übermut und Straße.");

// Seconds of an MP3 stream, as libmpg123 decodes it; 0 when it does not decode.
double seconds(const Mpg123Probe& d) {
    return d.ok() && d.rate > 0 ? double(d.samples) / double(d.rate) : 0.0;
}

using Code = SynthesisOutcome::Code;

// The engine speaking text at speed.
SynthesisOutcome speak(const QString& text, double speed, SpokenPart& out,
                       const CancelToken& cancel = CancelToken()) {
    return EspeakEngine().Speak(text, QStringLiteral("nova"), speed, cancel, out);
}

// Seconds of speech for text at speed, through the whole engine.
double spokenSeconds(const QString& text, double speed) {
    SpokenPart out;
    const SynthesisOutcome outcome = speak(text, speed, out);
    if (!outcome.ok()) {
        qWarning() << outcome.message;
        return 0.0;
    }
    return seconds(Mpg123Probe::Run(out.mp3, Mpg123Probe::Gapless::On));
}

// How a voice sounds, roughly: the median pitch of its voiced stretches
// (autocorrelation over 40 ms frames) and how often the signal crosses zero
// a second, which follows the timbre. espeak-ng varies both by a few per
// cent from one call to the next.
struct Sound {
    double pitchHz = 0;
    double crossingsPerSecond = 0;
};

Sound soundOf(const std::vector<int16_t>& pcm, int rate) {
    const size_t frame = size_t(rate) * 40 / 1000;
    std::vector<double> pitches;
    for (size_t start = 0; start + frame < pcm.size(); start += frame) {
        const int16_t* x = pcm.data() + start;
        double energy = 0;
        for (size_t i = 0; i < frame; ++i)
            energy += double(x[i]) * x[i];
        if (energy / double(frame) < 1e5)
            continue; // a pause
        size_t bestLag = 0;
        double best = 0;
        for (size_t lag = size_t(rate) / 400; lag <= size_t(rate) / 60; ++lag) {
            double c = 0, a = 0, b = 0;
            for (size_t i = 0; i + lag < frame; ++i) {
                c += double(x[i]) * x[i + lag];
                a += double(x[i]) * x[i];
                b += double(x[i + lag]) * x[i + lag];
            }
            c /= std::sqrt(a * b + 1);
            if (c > best) {
                best = c;
                bestLag = lag;
            }
        }
        if (best > 0.6 && bestLag > 0)
            pitches.push_back(double(rate) / double(bestLag));
    }
    Sound sound;
    if (!pitches.empty()) {
        std::sort(pitches.begin(), pitches.end());
        sound.pitchHz = pitches[pitches.size() / 2];
    }
    size_t crossings = 0;
    for (size_t i = 1; i < pcm.size(); ++i)
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    sound.crossingsPerSecond = pcm.empty() ? 0 : double(crossings) * rate / double(pcm.size());
    return sound;
}

// Whether a and b differ by more than share of the smaller.
bool apart(double a, double b, double share) {
    return std::abs(a - b) > share * std::min(a, b);
}

} // namespace

class TestEspeakEngine : public QObject {
    Q_OBJECT

private slots:
    void speaksGermanAsMp3() {
        std::vector<int16_t> pcm;
        int rate = 0;
        QCOMPARE(EspeakEngine::SynthesizePcm(kSentence, 1.0, pcm, rate).code, Code::Ok);
        QVERIFY(rate > 0);

        SpokenPart out;
        const SynthesisOutcome outcome = speak(kSentence, 1.0, out);
        QCOMPARE(outcome.code, Code::Ok);
        QVERIFY(outcome.message.isEmpty());
        QVERIFY(!out.transcript); // espeak-ng says nothing of what it spoke
        const Mpg123Probe d = Mpg123Probe::Run(out.mp3, Mpg123Probe::Gapless::On);
        QVERIFY(d.ok());
        QCOMPARE(d.rate, long(rate));
        QCOMPARE(d.channels, 1);
        QVERIFY2(seconds(d) > 2.0, qPrintable(QString::number(seconds(d))));
        // The MP3 holds the speech, no more and no less (give or take a frame).
        QVERIFY(std::abs(d.samples - qint64(pcm.size())) <= 1152);
    }

    void lengthGrowsWithText() {
        const double once = spokenSeconds(kSentence, 1.0);
        const double thrice = spokenSeconds(
            kSentence + QLatin1Char(' ') + kSentence + QLatin1Char(' ') + kSentence, 1.0);
        QVERIFY(once > 0.0);
        const double ratio = thrice / once;
        QVERIFY2(ratio > 2.5 && ratio < 3.5, qPrintable(QString::number(ratio)));
    }

    void speedChangesLength_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("minRatio");
        QTest::addColumn<double>("maxRatio");
        QTest::newRow("2.00") << 2.0 << 0.3 << 0.7;
        QTest::newRow("0.50") << 0.5 << 1.4 << 2.5;
    }

    void speedChangesLength() {
        QFETCH(double, speed);
        QFETCH(double, minRatio);
        QFETCH(double, maxRatio);
        const double normal = spokenSeconds(kSentence, 1.0);
        const double changed = spokenSeconds(kSentence, speed);
        QVERIFY(normal > 0.0);
        const double ratio = changed / normal;
        QVERIFY2(ratio > minRatio && ratio < maxRatio, qPrintable(QString::number(ratio)));
    }

    void speechRate_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("rate");
        QTest::newRow("1.00 is the normal rate") << 1.0 << 175;
        QTest::newRow("1.50 rounds") << 1.5 << 263;
        QTest::newRow("2.00") << 2.0 << 350;
        QTest::newRow("0.25 is raised to the slowest") << 0.25 << 80;
        QTest::newRow("3.00 is lowered to the fastest") << 3.0 << 450;
        QTest::newRow("negative") << -1.0 << 80;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 175;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 175;
    }

    void speechRate() {
        QFETCH(double, speed);
        QFETCH(int, rate);
        QCOMPARE(EspeakEngine::SpeechRate(speed), rate);
    }

    void emptyTextIsAnError_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("white space") << QStringLiteral(" \r\n\t ");
    }

    void emptyTextIsAnError() {
        QFETCH(QString, text);
        SpokenPart out;
        out.mp3 = "old";
        const SynthesisOutcome outcome = speak(text, 1.0, out);
        QCOMPARE(outcome.code, Code::EmptyText);
        QVERIFY(out.mp3.isEmpty());
        QVERIFY(!outcome.message.isEmpty());
        QVERIFY(!outcome.retryable);
    }

    // A stop while espeak-ng speaks a long text ends it; one before the
    // start speaks nothing.
    void cancels() {
        QString longText;
        for (int i = 0; i < 300; ++i)
            longText += kSentence + u' ';
        CancelToken cancel;
        std::thread stopper([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            cancel.Cancel();
        });
        SpokenPart out;
        SynthesisOutcome outcome = speak(longText, 1.0, out, cancel);
        stopper.join();
        QCOMPARE(outcome.code, Code::Cancelled);
        QVERIFY(out.mp3.isEmpty());
        QVERIFY(!outcome.message.isEmpty());

        outcome = speak(kSentence, 1.0, out, cancel);
        QCOMPARE(outcome.code, Code::Cancelled);
        // The engine is usable again afterwards.
        QVERIFY(spokenSeconds(kSentence, 1.0) > 2.0);
    }

    // The six voice names speak in six variants of the German voice that
    // sound apart: women's voices high, men's low, and any two of them
    // differ clearly in pitch or timbre. Other names speak the plain voice.
    void eachVoiceNameHasAVoiceOfItsOwn() {
        const EspeakEngine engine;
        const QStringList names = engine.Info().voices;
        QCOMPARE(names, (QStringList{"alloy", "echo", "fable", "onyx", "nova", "shimmer"}));
        QCOMPARE(engine.SpeakingVoice(QStringLiteral(" Nova ")), QStringLiteral("de+f5"));
        QCOMPARE(engine.SpeakingVoice(QStringLiteral("Erzähler")), QStringLiteral("de"));
        QCOMPARE(engine.SpeakingVoice(QString()), QStringLiteral("de"));

        QList<Sound> sounds;
        QStringList voices;
        for (const QString& name : names) {
            const QString voice = engine.SpeakingVoice(name);
            QVERIFY2(!voices.contains(voice), qPrintable(voice));
            voices << voice;
            // Through the engine as a run calls it.
            SpokenPart out;
            QCOMPARE(engine.Speak(kSentence, voice, 1.0, CancelToken(), out).code, Code::Ok);
            QCOMPARE(out.pcm.sampleRate > 0, true);
            sounds << soundOf(out.pcm.samples, out.pcm.sampleRate);
            const bool woman = name == "alloy" || name == "nova" || name == "shimmer";
            QVERIFY2(woman ? sounds.last().pitchHz > 150 : sounds.last().pitchHz < 120,
                     qPrintable(QStringLiteral("%1: %2 Hz").arg(name).arg(sounds.last().pitchHz)));
        }
        for (qsizetype i = 0; i < sounds.size(); ++i) {
            for (qsizetype j = i + 1; j < sounds.size(); ++j) {
                QVERIFY2(
                    apart(sounds[i].pitchHz, sounds[j].pitchHz, 0.08) ||
                        apart(sounds[i].crossingsPerSecond, sounds[j].crossingsPerSecond, 0.10),
                    qPrintable(QStringLiteral("%1 and %2 sound alike").arg(names[i], names[j])));
            }
        }
        // The Setup's help says which name speaks which variant.
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY2(engine.Info().help.contains(names[i] + QStringLiteral(" → ") + voices[i]),
                     qPrintable(engine.Info().help));
    }

    // Calls from several threads at once each get their own text's speech.
    // espeak-ng adds random noise and its pauses depend a little on the text
    // spoken before (a few per cent), so lengths are compared, not samples: a
    // call that got another's samples, or none, would be far off.
    void concurrentCallsMatchSerialOnes() {
        const QStringList texts = {kSentence + QLatin1Char(' ') + kSentence,
                                   QStringLiteral("Eins, zwei, drei, vier."),
                                   QStringLiteral("Der Zug fährt um acht Uhr ab.")};
        const double speeds[] = {1.0, 1.6, 0.8};
        std::vector<size_t> expected(size_t(texts.size()));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            std::vector<int16_t> pcm;
            int rate = 0;
            QCOMPARE(EspeakEngine::SynthesizePcm(texts[i], speeds[i], pcm, rate).code, Code::Ok);
            expected[size_t(i)] = pcm.size();
        }

        constexpr int kRounds = 3;
        std::vector<std::vector<size_t>> got(size_t(texts.size()), std::vector<size_t>(kRounds));
        std::vector<int> failures(size_t(texts.size()), 0);
        std::vector<std::thread> threads;
        for (qsizetype i = 0; i < texts.size(); ++i)
            threads.emplace_back([&, i] {
                for (int round = 0; round < kRounds; ++round) {
                    std::vector<int16_t> pcm;
                    int rate = 0;
                    if (!EspeakEngine::SynthesizePcm(texts[i], speeds[i], pcm, rate).ok())
                        ++failures[size_t(i)];
                    got[size_t(i)][size_t(round)] = pcm.size();
                }
            });
        for (std::thread& t : threads)
            t.join();

        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(failures[i], 0);
            for (int round = 0; round < kRounds; ++round) {
                const double ratio = double(got[i][size_t(round)]) / double(expected[i]);
                QVERIFY2(std::abs(ratio - 1.0) < 0.1,
                         qPrintable(QStringLiteral("text %1, round %2: %3 samples, %4 alone")
                                        .arg(i)
                                        .arg(round)
                                        .arg(got[i][size_t(round)])
                                        .arg(expected[i])));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestEspeakEngine)
#include "tst_espeakengine.moc"
