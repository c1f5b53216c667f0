#include "TestFiles.h"
#include "TestPaths.h"
#include "speech/CancelToken.h"
#include "speech/LameEncoder.h"
#include "speech/Mp3Decoder.h"
#include "speech/Mp3Join.h"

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

// The decoder takes a file only when it decodes from its first frame to its
// end, whether it is given whole, piece by piece or as a file.
class TestMp3Decoder : public QObject {
    Q_OBJECT

private slots:
    void decodesToTheEndOrNotAtAll_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::newRow("a whole tone") << "audio/tone-1s.mp3" << true;
        // Half a second of frames, then 4000 bytes that are no MP3, then
        // frames again: the decoder gives up in the middle.
        QTest::newRow("broken off in the middle") << "audio/broken-midway.mp3" << false;
        QTest::newRow("no MP3 at all") << "audio/not-mp3.mp3" << false;
    }

    void decodesToTheEndOrNotAtAll() {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        const QString path = testDataPath(file);
        const QByteArray mp3 = readFile(path);
        QVERIFY(!mp3.isEmpty());

        QString error;
        const std::optional<PcmAudio> whole = Mp3Decoder::Decode(mp3, &error);
        QCOMPARE(whole.has_value(), ok);
        QCOMPARE(error.isEmpty(), ok);

        size_t frames = 0;
        const auto count = [&frames](const int16_t*, size_t n, int, int) { frames += n; };
        error.clear();
        QCOMPARE(Mp3Decoder::Stream(mp3, count, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        const size_t streamed = frames;

        frames = 0;
        error.clear();
        QCOMPARE(Mp3Decoder::StreamFile(path, count, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        QVERIFY2(ok || error.contains(path), qPrintable(error));
        if (ok) {
            QCOMPARE(frames, streamed);
            QCOMPARE(frames, whole->Frames());
        }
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

    // A file decoded with its padding kept gives every frame's samples, as
    // the frames' own length says; dropped, exactly the samples encoded.
    void keepsOrDropsTheEncodersPadding_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("22050 Hz") << 22050;
        QTest::newRow("44100 Hz") << 44100;
    }

    void keepsOrDropsTheEncodersPadding() {
        QFETCH(int, rate);
        QTemporaryDir dir;
        const QString path = dir.filePath("ton.mp3");
        const QByteArray mp3 = tone(1, rate);
        QVERIFY(writeFile(path, mp3));
        const std::optional<Mp3Join::StreamFormat> format = Mp3Join::Format(mp3);
        QVERIFY(format);

        const auto framesOf = [&](Mp3Decoder::Padding padding) {
            size_t frames = 0;
            const bool ok = Mp3Decoder::StreamFile(
                path, [&frames](const int16_t*, size_t n, int, int) { frames += n; }, nullptr,
                padding);
            return ok ? qint64(frames) : -1;
        };
        QCOMPARE(framesOf(Mp3Decoder::Padding::Dropped), qint64(rate));
        const qint64 kept = framesOf(Mp3Decoder::Padding::Kept);
        QCOMPARE(kept % format->samplesPerFrame, 0);
        QVERIFY2(kept > rate && kept - rate < 3 * format->samplesPerFrame,
                 qPrintable(QString::number(kept)));
        QVERIFY(qAbs(qRound64(kept * 1000.0 / rate) - Mp3Join::DurationMs(mp3)) <= 1);
    }

    // Stopped, the file is not decoded further and the caller is told.
    void streamFileStopsWhenCancelled() {
        QTemporaryDir dir;
        const QString path = dir.filePath("lang.mp3");
        QByteArray mp3;
        for (int i = 0; i < 20; ++i)
            mp3 += Mp3Join::AudioFrames(tone(1, 24000)); // about 160 KB
        for (int i = 0; i < 4; ++i)
            mp3 += mp3;
        QVERIFY(writeFile(path, mp3));
        CancelToken cancel;
        size_t frames = 0;
        QString error;
        QVERIFY(!Mp3Decoder::StreamFile(
            path,
            [&](const int16_t*, size_t n, int, int) {
                frames += n;
                cancel.Cancel();
            },
            &error, Mp3Decoder::Padding::Dropped, &cancel));
        QCOMPARE(error, QStringLiteral("abgebrochen."));
        QVERIFY(frames > 0);
        QVERIFY(qint64(frames) < 20 * 16 * 24000 / 4);
    }
};

QTEST_GUILESS_MAIN(TestMp3Decoder)
#include "tst_mp3decoder.moc"
