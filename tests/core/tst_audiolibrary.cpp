#include "TestFiles.h"
#include "TestPaths.h"
#include "playback/AudioLibrary.h"
#include "playback/CAudioPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 20000;

// One Init with its Free, also when a check returns early.
struct AudioSession {
    AudioSession() : ok(AudioLibrary::Init()) {}
    ~AudioSession() { AudioLibrary::Free(); }
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;
    bool ok;
};

// Sets an environment variable for one scope.
struct EnvOverride {
    EnvOverride(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)) {
        qputenv(m_name, value);
    }
    ~EnvOverride() { qputenv(m_name, m_old); }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;
    const char* m_name;
    QByteArray m_old;
};

} // namespace

class TestAudioLibrary : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("SDL_AUDIODRIVER", "dummy"); }

    void callsWithoutInitAreHarmless() {
        AudioLibrary::Free();
        AudioLibrary::Free();
        QCOMPARE(AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3")), 0u);
        AudioLibrary::ChannelPlay(1);
        AudioLibrary::ChannelStop(1);
        AudioLibrary::StreamFree(1);
        QCOMPARE(AudioLibrary::ChannelIsActive(0), AudioLibrary::kStopped);
        QCOMPARE(AudioLibrary::ChannelIsActive(1), AudioLibrary::kStopped);
        // Nothing above spoiled a later Init.
        AudioSession audio;
        QVERIFY(audio.ok);
        QVERIFY(AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3")) != 0);
    }

    void playsToItsEnd_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("durationMs");
        // The lower bound on the playing time catches a file played at the
        // wrong rate: 24 kHz taken for 44.1 kHz ends in 55 % of the time.
        QTest::newRow("mono 24 kHz") << "audio/tone-300ms.mp3"
                                     << "tone.mp3" << 300;
        QTest::newRow("stereo 44.1 kHz with ID3v2 tag") << "audio/tone-1s.mp3"
                                                        << "tone.mp3" << 1000;
        QTest::newRow("non-ASCII file name")
            << "audio/tone-300ms.mp3" << QStringLiteral("[1]_Überschrift_ä.mp3") << 300;
    }

    void playsToItsEnd() {
        QFETCH(QString, fixture);
        QFETCH(QString, fileName);
        QFETCH(int, durationMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(fileName);
        QVERIFY(QFile::copy(testDataPath(fixture), path));

        AudioSession audio;
        QVERIFY(audio.ok);
        const quint32 h = AudioLibrary::StreamCreateFile(path);
        QVERIFY(h != 0);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);

        QElapsedTimer clock;
        clock.start();
        AudioLibrary::ChannelPlay(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kPlaying);
        QTRY_COMPARE_WITH_TIMEOUT(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped,
                                  kTimeoutMs);
        QVERIFY2(clock.elapsed() >= durationMs * 8 / 10,
                 qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));

        // A finished stream stays finished, and stopping and freeing it is fine.
        AudioLibrary::ChannelPlay(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);
        AudioLibrary::ChannelStop(h);
        AudioLibrary::StreamFree(h);
    }

    void stopPausesAndFreeEnds() {
        AudioSession audio;
        QVERIFY(audio.ok);
        const quint32 h = AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3"));
        QVERIFY(h != 0);
        AudioLibrary::ChannelPlay(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kPlaying);
        AudioLibrary::ChannelStop(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);
        AudioLibrary::ChannelPlay(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kPlaying);

        // A freed handle is dead for good, even when asked to play again.
        AudioLibrary::StreamFree(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);
        AudioLibrary::ChannelPlay(h);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);
        AudioLibrary::ChannelStop(h);
        AudioLibrary::StreamFree(h);
    }

    void handlesAreNeverReused() {
        const QString tone = testDataPath("audio/tone-1s.mp3");
        QList<quint32> seen;
        {
            AudioSession audio;
            QVERIFY(audio.ok);
            QCOMPARE(AudioLibrary::ChannelIsActive(0), AudioLibrary::kStopped);
            QCOMPARE(AudioLibrary::ChannelIsActive(0xFFFFFFFFu), AudioLibrary::kStopped);
            AudioLibrary::ChannelPlay(0); // the program asks this of handle 0 too
            AudioLibrary::ChannelStop(0);
            AudioLibrary::StreamFree(0);

            const quint32 first = AudioLibrary::StreamCreateFile(tone);
            QVERIFY(first != 0);
            AudioLibrary::StreamFree(first);
            const quint32 second = AudioLibrary::StreamCreateFile(tone);
            QVERIFY(second != 0);
            QVERIFY(second != first);
            AudioLibrary::ChannelPlay(second);
            QCOMPARE(AudioLibrary::ChannelIsActive(first), AudioLibrary::kStopped);
            QCOMPARE(AudioLibrary::ChannelIsActive(second), AudioLibrary::kPlaying);
            seen << first << second;
        } // Free releases the playing stream

        AudioSession again;
        QVERIFY(again.ok);
        QCOMPARE(AudioLibrary::ChannelIsActive(seen.last()), AudioLibrary::kStopped);
        const quint32 third = AudioLibrary::StreamCreateFile(tone);
        QVERIFY(third != 0);
        QVERIFY(!seen.contains(third));
        AudioLibrary::ChannelPlay(seen.last());
        QCOMPARE(AudioLibrary::ChannelIsActive(seen.last()), AudioLibrary::kStopped);
        QCOMPARE(AudioLibrary::ChannelIsActive(third), AudioLibrary::kStopped);
    }

    void initIsCounted() {
        const QString tone = testDataPath("audio/tone-300ms.mp3");
        QVERIFY(AudioLibrary::Init());
        {
            AudioSession inner;
            QVERIFY(inner.ok);
        }
        const quint32 h = AudioLibrary::StreamCreateFile(tone);
        QVERIFY(h != 0);
        AudioLibrary::Free();
        QCOMPARE(AudioLibrary::StreamCreateFile(tone), 0u);
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);
    }

    void rejectsWhatIsNotMp3_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file named .mp3") << "text";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("empty path") << "emptyPath";
    }

    void rejectsWhatIsNotMp3() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(QStringLiteral("x.mp3"));
        if (kind == QLatin1String("text")) {
            path = testDataPath("audio/not-mp3.mp3");
        } else if (kind == QLatin1String("random")) {
            QRandomGenerator rng(20240615);
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            QVERIFY(writeFile(path, bytes));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(writeFile(path, QByteArray()));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.mp3")));
        } else if (kind == QLatin1String("emptyPath")) {
            path.clear();
        }

        AudioSession audio;
        QVERIFY(audio.ok);
        QCOMPARE(AudioLibrary::StreamCreateFile(path), 0u);
        // A failed creation leaves the library working.
        QVERIFY(AudioLibrary::StreamCreateFile(testDataPath("audio/tone-300ms.mp3")) != 0);
    }

    void playerHoldsOneStreamAtATime() {
        QStringList reports;
        CAudioPlayer player([&](const QString& text) { reports << text; });
        QVERIFY(reports.isEmpty());
        QCOMPARE(player.m_stream, 0u);
        player.StopAndFree(); // nothing to stop
        QCOMPARE(player.m_stream, 0u);

        player.m_stream = AudioLibrary::StreamCreateFile(testDataPath("audio/tone-300ms.mp3"));
        QVERIFY(player.m_stream != 0);
        AudioLibrary::ChannelPlay(player.m_stream);
        QTRY_COMPARE_WITH_TIMEOUT(AudioLibrary::ChannelIsActive(player.m_stream),
                                  AudioLibrary::kStopped, kTimeoutMs);

        // A finished stream is still held; it is released before the next.
        const quint32 finished = player.m_stream;
        player.StopAndFree();
        QCOMPARE(player.m_stream, 0u);
        player.m_stream = AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3"));
        QVERIFY(player.m_stream != 0);
        QVERIFY(player.m_stream != finished);
        AudioLibrary::ChannelPlay(player.m_stream);
        QCOMPARE(AudioLibrary::ChannelIsActive(player.m_stream), AudioLibrary::kPlaying);

        // Stopping while it plays.
        const quint32 playing = player.m_stream;
        player.StopAndFree();
        QCOMPARE(player.m_stream, 0u);
        QCOMPARE(AudioLibrary::ChannelIsActive(playing), AudioLibrary::kStopped);
    }

    void playerFreesTheLibraryWithItself() {
        quint32 h = 0;
        {
            CAudioPlayer player;
            h = AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3"));
            QVERIFY(h != 0);
            AudioLibrary::ChannelPlay(h);
            QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kPlaying);
        }
        QCOMPARE(AudioLibrary::ChannelIsActive(h), AudioLibrary::kStopped);
        QCOMPARE(AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3")), 0u);
    }

    // On a machine without a sound card opening the device fails; with one it
    // works. Either way the user hears of a failure from the caller, and
    // nothing lands on standard error.
    void openingTheDevicePrintsNothing() {
        EnvOverride driver("SDL_AUDIODRIVER", "alsa");
        QTemporaryDir dir;
        const QString captured = dir.filePath(QStringLiteral("stderr"));
        const int file = ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(file >= 0);
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        bool played = true;
        {
            AudioSession audio;
            if (audio.ok)
                played = AudioLibrary::StreamCreateFile(testDataPath("audio/tone-300ms.mp3")) != 0;
        }
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        QVERIFY(played);
        QCOMPARE(readFile(captured, "<unreadable>"), QByteArray());
    }

    void playerReportsInitFailureAndGoesOn() {
        {
            EnvOverride driver("SDL_AUDIODRIVER", "no-such-audio-driver");
            QStringList reports;
            CAudioPlayer player([&](const QString& text) { reports << text; });
            QCOMPARE(reports,
                     QStringList{QStringLiteral("BASS konnte nicht initialisiert werden")});
            QCOMPARE(player.m_stream, 0u);
            QCOMPARE(AudioLibrary::StreamCreateFile(testDataPath("audio/tone-1s.mp3")), 0u);
            QCOMPARE(AudioLibrary::ChannelIsActive(player.m_stream), AudioLibrary::kStopped);
            player.StopAndFree();

            CAudioPlayer silent; // no reporter: the failure is only not shown
            QCOMPARE(silent.m_stream, 0u);
        }
        // The failed start left nothing behind that spoils the next one.
        QStringList reports;
        CAudioPlayer player([&](const QString& text) { reports << text; });
        QVERIFY(reports.isEmpty());
        QVERIFY(AudioLibrary::StreamCreateFile(testDataPath("audio/tone-300ms.mp3")) != 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioLibrary)
#include "tst_audiolibrary.moc"
