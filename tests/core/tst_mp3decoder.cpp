#include "TestFiles.h"
#include "speech/LameEncoder.h"
#include "speech/Mp3Decoder.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// One second of a 440 Hz tone, encoded as MP3 with channels at rate.
QByteArray tone(int channels, int rate) {
    std::vector<int16_t> samples;
    for (int i = 0; i < rate; ++i) {
        const auto value = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return LameEncoder::EncodeInterleaved(samples.data(), size_t(rate), channels, rate, 64);
}

} // namespace

// MP3 decoded whole or piece by piece, from memory or from a file.
class TestMp3Decoder : public QObject {
    Q_OBJECT

private slots:
    // Audio that stops being MP3 part of the way is an error, from memory
    // and from a file alike: a loudness measured on the part before it
    // would pass for the whole.
    void audioThatBreaksOffIsAnError_data() {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole") << QByteArray() << true;
        QTest::newRow("text after the frames") << QByteArray(64 * 1024, 'A') << false;
    }

    void audioThatBreaksOffIsAnError() {
        QFETCH(QByteArray, after);
        QFETCH(bool, ok);
        const QByteArray mp3 = readFile(TEST_DATA_DIR "/audio/tone-1s.mp3") + after;
        qint64 frames = 0;
        const Mp3Decoder::Sink sink = [&frames](const int16_t*, size_t n, int, int) {
            frames += qint64(n);
        };
        QString error;
        QCOMPARE(Mp3Decoder::Stream(mp3, sink, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        QVERIFY(frames > 0);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ton.mp3"));
        QVERIFY(writeFile(path, mp3));
        frames = 0;
        error.clear();
        QCOMPARE(Mp3Decoder::StreamFile(path, sink, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        QVERIFY(frames > 0);
    }

    // Decode gives one PCM of one format: a stream whose rate or number of
    // channels changes on the way is refused, not mixed up.
    void decodeRefusesAChangeOfFormat_data() {
        QTest::addColumn<QByteArray>("mp3");
        QTest::addColumn<bool>("ok");
        QTest::newRow("mono") << tone(1, 22050) + tone(1, 22050) << true;
        QTest::newRow("mono, then stereo") << tone(1, 22050) + tone(2, 22050) << false;
        QTest::newRow("22050 Hz, then 24000 Hz") << tone(1, 22050) + tone(1, 24000) << false;
    }

    void decodeRefusesAChangeOfFormat() {
        QFETCH(QByteArray, mp3);
        QFETCH(bool, ok);
        QString error;
        const std::optional<PcmAudio> pcm = Mp3Decoder::Decode(mp3, &error);
        QCOMPARE(pcm.has_value(), ok);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(pcm->channels, 1);
            QCOMPARE(pcm->sampleRate, 22050);
        }
    }
};

QTEST_GUILESS_MAIN(TestMp3Decoder)
#include "tst_mp3decoder.moc"
