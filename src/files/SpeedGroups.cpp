#include "files/SpeedGroups.h"

#include "text/NumberText.h"

#include <cmath>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

QByteArray SpeedGroups::write(const std::vector<double>& speeds) {
    QByteArray out;
    out.reserve(qsizetype(speeds.size()) * 24);
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        char buf[400]; // "%.6f" of the largest double has 309 + 7 characters
        char* p = buf;
        std::memcpy(p, "{\\speed", 7);
        p += 7;
        p = std::to_chars(p, buf + 24, static_cast<int>(i)).ptr;
        *p++ = '=';
        const auto r =
            std::to_chars(p, buf + sizeof buf - 2, speeds[i], std::chars_format::fixed, 6);
        p = r.ptr;
        *p++ = ';';
        *p++ = '}';
        out.append(buf, p - buf);
    }
    return out;
}

void SpeedGroups::apply(const QByteArray& fileBytes, std::vector<double>& speeds) {
    // Step 5: drop every zero byte; the single-byte decoding keeps one
    // character per byte, so the bytes themselves serve as the text.
    std::string_view text(fileBytes.constData(), std::size_t(fileBytes.size()));
    std::string withoutZeros;
    if (std::memchr(text.data(), 0, text.size())) {
        withoutZeros.reserve(text.size());
        for (char c : text) {
            if (c != '\0')
                withoutZeros.push_back(c);
        }
        text = withoutZeros;
    }

    // Step 6.
    static constexpr std::string_view kOpen = "{\\speed";
    static constexpr std::string_view kClose = ";}";
    const std::size_t count = speeds.size();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t s = text.find(kOpen, pos);
        if (s == std::string_view::npos)
            break;
        const std::size_t e = text.find(kClose, s);
        if (e == std::string_view::npos)
            break;
        const std::string_view inside = text.substr(s + kOpen.size(), e - (s + kOpen.size()));

        long long index = 0;
        for (char c : inside) {
            if (c < '0' || c > '9')
                break;
            index = index * 10 + (c - '0');
            if (index > INT_MAX)
                index = INT_MAX; // saturates
        }

        const std::size_t eq = inside.find('=');
        const std::string_view valueText =
            eq == std::string_view::npos ? inside : inside.substr(eq + 1);
        const double value =
            NumberText::ParseLeading(QByteArrayView(valueText.data(), qsizetype(valueText.size())));

        if (index >= 0 && std::size_t(index) < count)
            // An infinite speed ("inf", "1e999") is no speed either.
            speeds[std::size_t(index)] = value > 0 && std::isfinite(value) ? value : 1.0;
        pos = e + kClose.size();
    }
}
