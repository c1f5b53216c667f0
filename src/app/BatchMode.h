#pragma once

#include <QStringList>

#include <cstdio>

// The program's commands without a window, for scripts.
class BatchMode {
public:
    // True when arguments name a batch command (then Run handles them).
    static bool Wants(const QStringList& arguments);
    // Runs the command; returns the exit code. Output goes to out, German
    // messages to err.
    static int Run(const QStringList& arguments, FILE* out, FILE* err);

    // --sections FILE: the section table of a document file as JSON.
    static int Sections(const QString& path, FILE* out, FILE* err);

    // --convert FILE [--sections N,N,...] [--engine E]: converts the named sections (all
    // when none are named, the whole text when there are no sections) as
    // the OK button does; one line per request. 0 when every request
    // succeeded, 1 otherwise.
    // engine ("openai", "realtime", "local") overrides the chosen one.
    static int Convert(const QString& path, const QString& numbers, const QString& engine,
                       FILE* out, FILE* err);
};
