#include "BatchOutcome.h"

#include "app/BatchMode.h"

#include <cstdio>
#include <utility>

BatchOutcome BatchOutcome::Of(const QStringList& arguments) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    BatchOutcome result;
    result.code = BatchMode::Run(QStringList{"sprechwerk"} + arguments, out, err);
    for (auto [file, bytes] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
        std::fflush(file);
        std::rewind(file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes->append(buffer, static_cast<qsizetype>(n));
        std::fclose(file);
    }
    return result;
}
