#include "app/CommandLine.h"

#include "Version.h"
#include "files/DocumentFormats.h"
#include "files/DocumentPath.h"
#include "speech/LoudnessNormaliser.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Options that QGuiApplication and QApplication take from the command line
// themselves (a session manager restarts a program with "-session ID").
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "geometry",
                                           "qwindowicon",
                                           "icon",
                                           "qwindowtitle",
                                           "title",
                                           "session",
                                           "display",
                                           "name",
                                           "style",
                                           "stylesheet",
                                           "visual",
                                           "ncols",
                                           "im",
                                           "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb",     "dograb",
                                "sync",    "cmap",        "testability"};

bool isIn(const QString& name, const auto& names) {
    for (const char* n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

// The arguments without Qt's own options and their values; everything from
// "--" on is kept as it is.
QStringList withoutQtOptions(const QStringList& arguments) {
    QStringList kept = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            kept << arguments.mid(i);
            break;
        }
        if (!argument.startsWith(u'-')) {
            kept << argument;
            continue;
        }
        // Qt takes its options with one dash or two.
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        if (equals > 0 && isIn(name.left(equals), kQtOptionsWithValue))
            continue;
        if (isIn(name, kQtOptionsWithValue)) {
            ++i; // and its value
            continue;
        }
        if (!isIn(name, kQtFlags))
            kept << argument;
    }
    return kept;
}

CommandLine::Request only(CommandLine::Command command) {
    CommandLine::Request request;
    request.command = command;
    return request;
}

CommandLine::Request invalid(const QString& error) {
    CommandLine::Request request = only(CommandLine::Command::Invalid);
    request.error = error;
    return request;
}

// Whether value is one of our options, so that it is no option's value.
bool isOurOption(const QString& value) {
    for (const char* known : {"-h", "--help", "-v", "--version", "--sections", "--convert",
                              "--engine", "--changed", "--audiobook", "--output", "--loudness"}) {
        if (value == QLatin1String(known) || value.startsWith(QLatin1String(known) + u'='))
            return true;
    }
    return false;
}

QString spelled(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

CommandLine::Request CommandLine::read(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption sections(QStringLiteral("sections"), QString(),
                                      QStringLiteral("value"));
    const QCommandLineOption convert(QStringLiteral("convert"), QString(), QStringLiteral("value"));
    const QCommandLineOption engine(QStringLiteral("engine"), QString(), QStringLiteral("value"));
    const QCommandLineOption changed(QStringLiteral("changed"), QString());
    const QCommandLineOption audiobook(QStringLiteral("audiobook"), QString(),
                                       QStringLiteral("value"));
    const QCommandLineOption output(QStringLiteral("output"), QString(), QStringLiteral("value"));
    const QCommandLineOption loudness(QStringLiteral("loudness"), QString(),
                                      QStringLiteral("value"));
    parser.addOptions(
        {help, version, sections, convert, engine, changed, audiobook, output, loudness});

    const QStringList kept = withoutQtOptions(arguments);
    const bool parsed = parser.parse(kept.isEmpty() ? QStringList{QString()} : kept);
    if (!parser.unknownOptionNames().isEmpty())
        return invalid(QStringLiteral("Unbekannte Option \"%1\".")
                           .arg(spelled(parser.unknownOptionNames().constFirst())));

    // What a value option lacks, in the words of what it names.
    const bool converting = std::any_of(kept.cbegin(), kept.cend(), [](const QString& a) {
        return a == QLatin1String("--convert") || a.startsWith(QLatin1String("--convert="));
    });
    const auto missing = [converting](const QString& option) {
        if (option == QLatin1String("engine"))
            return invalid(
                QStringLiteral("Nach --engine fehlt die Sprachausgabe (openai, realtime, local)."));
        if (option == QLatin1String("output"))
            return invalid(QStringLiteral("Nach --output fehlt die MP3-Datei."));
        if (option == QLatin1String("loudness"))
            return invalid(QStringLiteral("Nach --loudness fehlt die Lautheit in LUFS (-30 bis "
                                          "-10)."));
        if (option == QLatin1String("sections") && converting)
            return invalid(QStringLiteral("Nach --sections fehlen die Nummern der Abschnitte."));
        return invalid(QStringLiteral("Nach --%1 fehlt das Dokument.").arg(option));
    };
    if (!parsed) {
        // The options parse as long as each value option has a value, and
        // flags are not given one ("--help=x").
        const QString last = kept.constLast();
        for (const QString& option :
             {QStringLiteral("sections"), QStringLiteral("convert"), QStringLiteral("engine"),
              QStringLiteral("audiobook"), QStringLiteral("output"), QStringLiteral("loudness")}) {
            if (last == QLatin1String("--") + option)
                return missing(option);
        }
        return invalid(
            QStringLiteral("Die Optionen --help, --version und --changed nehmen keinen Wert."));
    }
    if (parser.isSet(help))
        return only(Command::Help);
    if (parser.isSet(version))
        return only(Command::Version);

    // A value option followed by another option has no value of its own:
    // "--convert --sections 1" names no document.
    for (const QCommandLineOption* option :
         {&sections, &convert, &engine, &audiobook, &output, &loudness}) {
        const QString name = option->names().constFirst();
        const QStringList values = parser.values(*option);
        if (values.size() > 1)
            return invalid(QStringLiteral("Die Option --%1 ist mehrfach angegeben.").arg(name));
        if (values.isEmpty())
            continue;
        const QString& value = values.constFirst();
        // An empty list after --convert's --sections is malformed rather
        // than missing; an empty document or engine is missing.
        if (isOurOption(value) ||
            (value.isEmpty() && !(name == QLatin1String("sections") && parser.isSet(convert))))
            return missing(name);
    }

    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(convert) && parser.isSet(audiobook))
        return invalid(QStringLiteral("Die Befehle --convert und --audiobook schließen sich aus."));
    if (parser.isSet(engine) && !parser.isSet(convert) && !parser.isSet(audiobook))
        return invalid(QStringLiteral(
            "Die Option --engine gilt nur zusammen mit --convert oder --audiobook."));
    if (parser.isSet(changed) && !parser.isSet(convert))
        return invalid(QStringLiteral("Die Option --changed gilt nur zusammen mit --convert "
                                      "(--audiobook wandelt ohnehin nur Geändertes um)."));
    if (parser.isSet(output) && !parser.isSet(audiobook))
        return invalid(QStringLiteral("Die Option --output gilt nur zusammen mit --audiobook."));
    if (parser.isSet(loudness) && !parser.isSet(convert) && !parser.isSet(audiobook))
        return invalid(QStringLiteral(
            "Die Option --loudness gilt nur zusammen mit --convert oder --audiobook."));
    std::optional<double> target;
    if (parser.isSet(loudness)) {
        target = LoudnessNormaliser::ParseTarget(parser.value(loudness));
        if (!target)
            return invalid(QStringLiteral("\"%1\" ist keine Lautheit von -30 bis -10 LUFS.")
                               .arg(parser.value(loudness)));
    }
    if (parser.isSet(audiobook) && parser.isSet(sections))
        return invalid(QStringLiteral(
            "Die Option --sections gilt nicht zusammen mit --audiobook: das Hörbuch enthält "
            "alle Abschnitte."));
    if (parser.isSet(convert) || parser.isSet(sections) || parser.isSet(audiobook)) {
        if (!positional.isEmpty())
            return invalid(
                QStringLiteral("Überzähliges Argument \"%1\".").arg(positional.constFirst()));
    }

    Request request;
    if (parser.isSet(audiobook)) {
        request.command = Command::Audiobook;
        request.document = parser.value(audiobook);
        request.engine = parser.value(engine);
        request.output = parser.value(output);
        request.loudness = target;
        return request;
    }
    if (parser.isSet(convert)) {
        request.command = Command::Convert;
        request.document = parser.value(convert);
        request.engine = parser.value(engine);
        request.changed = parser.isSet(changed);
        request.loudness = target;
        if (parser.isSet(sections)) {
            const QString list = parser.value(sections);
            request.sections = sectionNumbers(list);
            if (!request.sections)
                return invalid(
                    list.trimmed().isEmpty()
                        ? QStringLiteral("Die Liste nach --sections ist leer; ohne "
                                         "--sections werden alle Abschnitte umgewandelt.")
                        : QStringLiteral("\"%1\" ist keine Liste von Abschnittsnummern "
                                         "wie 1,3,4.")
                              .arg(list));
        }
        return request;
    }
    if (parser.isSet(sections)) {
        request.command = Command::Sections;
        request.document = parser.value(sections);
        return request;
    }
    request.command = Command::Window;
    if (!positional.isEmpty())
        request.document = positional.constFirst();
    return request;
}

std::optional<QList<int>> CommandLine::sectionNumbers(const QString& list) {
    if (list.trimmed().isEmpty())
        return std::nullopt;
    QList<int> numbers;
    for (const QString& part : list.split(u',')) {
        const QString digits = part.trimmed();
        if (digits.isEmpty())
            return std::nullopt;
        for (const QChar c : digits) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        bool ok = false;
        const int number = digits.toInt(&ok);
        // Too large for an int: no section has that number, so 0 stands in
        // and the range check names it.
        numbers << (ok ? number : 0);
    }
    return numbers;
}

QString CommandLine::versionLine() {
    return QStringLiteral("Sprechwerk " SPRECHWERK_PRODUCT_VERSION);
}

QString CommandLine::usage() {
    return QStringLiteral(
        "Aufruf: sprechwerk [DOKUMENT]\n"
        "        sprechwerk --sections DOKUMENT\n"
        "        sprechwerk --convert DOKUMENT [--sections N,N,...] [--engine NAME] "
        "[--changed]\n"
        "                   [--loudness LUFS]\n"
        "        sprechwerk --audiobook DOKUMENT [--output DATEI.mp3] [--engine NAME]\n"
        "                   [--loudness LUFS]\n"
        "\n"
        "Wandelt deutschen Text in gesprochene Sprache um: fett geschriebene Titel\n"
        "teilen das Dokument in Abschnitte, jeder Abschnitt wird eine MP3-Datei.\n"
        "Ohne Befehl öffnet sich das Fenster, mit dem Dokument, wenn eines genannt ist.\n"
        "Dokumente: RTF, dazu über pandoc DOCX, ODT, EPUB, Markdown (.md), HTML und\n"
        "Text (.txt); deren Überschriften werden die Abschnittstitel.\n"
        "\n"
        "Befehle ohne Fenster:\n"
        "  --sections DOKUMENT     die Abschnitte des Dokuments als JSON ausgeben\n"
        "  --convert DOKUMENT      die Abschnitte in MP3-Dateien neben dem Dokument\n"
        "                          umwandeln (ohne Abschnitte den ganzen Text)\n"
        "    --sections N,N,...    nur diese Abschnitte, gezählt ab 1\n"
        "    --engine NAME         openai, realtime oder local statt der eingestellten\n"
        "                          Sprachausgabe\n"
        "    --changed             Abschnitte überspringen, deren MP3-Datei aktuell ist\n"
        "  --audiobook DOKUMENT    fehlende und veraltete Abschnitte umwandeln, dann alle\n"
        "                          in einer MP3-Datei mit Kapiteln (DOKUMENT.mp3) und\n"
        "                          einer Wiedergabeliste (DOKUMENT.m3u8) zusammenfassen\n"
        "    --output DATEI.mp3    das Hörbuch dorthin statt neben das Dokument schreiben\n"
        "  --loudness LUFS         (mit --convert und --audiobook) jede MP3-Datei auf\n"
        "                          diese Lautheit bringen, -30 bis -10, etwa -16\n"
        "  -h, --help              diese Hilfe ausgeben\n"
        "  -v, --version           die Version ausgeben\n"
        "\n"
        "Ein Dokument, dessen Name mit '-' beginnt, folgt nach \"--\".\n"
        "Qt-Optionen wie -platform NAME oder -style NAME gelten für das Fenster.\n"
        "\n"
        "Rückgabewert: 0 bei Erfolg, 1 wenn eine Datei nicht gelesen oder ein Abschnitt\n"
        "nicht umgewandelt werden konnte, 2 bei einem falschen Aufruf.\n"
        "Mehr unter \"man sprechwerk\".\n");
}

CommandLine::DocumentArgument CommandLine::parse(const QStringList& arguments) {
    const Request request = read(arguments);
    if (request.command != Command::Window)
        return {};
    QString argument = request.document;
    const DocumentFormat* format = DocumentFormats::ForFile(argument);
    if (argument.isEmpty() || !format)
        return {};
    // From a shell "sprechwerk Brief.rtf" names a file in the current folder;
    // without this step a bare name would have no folder and load nothing.
    if (QFileInfo(argument).isRelative())
        argument = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    if (format->IsNative())
        return {DocumentPath::folder(argument), DocumentPath::name(argument), QString()};
    return {DocumentPath::folder(argument), DocumentFormats::NameOf(argument), argument};
}

QString CommandLine::documentPath(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty())
        return {};
    return folder + name + QLatin1String(".rtf");
}
