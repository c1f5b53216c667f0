#include "speech/GermanNumberWords.h"

#include <QString>

#include <utility>
#include <vector>

namespace {

using Reading = GermanNumberWords::Reading;

enum class Kind {
    Null,
    One,      // "ein", inside a number: "einundzwanzig", "einhundert", "eintausend"
    OneAlone, // "eins", at the end: "eins", "hunderteins"
    Unit,     // zwei to neun
    Teen,     // zehn to neunzehn
    Ten,      // zwanzig to neunzig
    Hundred,
    Thousand,
    And,
};

struct Morpheme {
    QStringView text;
    Kind kind;
    int value;
};

// The pieces German number words are made of; "dreißig" also in the Swiss
// spelling.
constexpr Morpheme kMorphemes[] = {
    {u"null", Kind::Null, 0},         {u"ein", Kind::One, 1},
    {u"eins", Kind::OneAlone, 1},     {u"zwei", Kind::Unit, 2},
    {u"drei", Kind::Unit, 3},         {u"vier", Kind::Unit, 4},
    {u"fünf", Kind::Unit, 5},         {u"sechs", Kind::Unit, 6},
    {u"sieben", Kind::Unit, 7},       {u"acht", Kind::Unit, 8},
    {u"neun", Kind::Unit, 9},         {u"zehn", Kind::Teen, 10},
    {u"elf", Kind::Teen, 11},         {u"zwölf", Kind::Teen, 12},
    {u"dreizehn", Kind::Teen, 13},    {u"vierzehn", Kind::Teen, 14},
    {u"fünfzehn", Kind::Teen, 15},    {u"sechzehn", Kind::Teen, 16},
    {u"siebzehn", Kind::Teen, 17},    {u"achtzehn", Kind::Teen, 18},
    {u"neunzehn", Kind::Teen, 19},    {u"zwanzig", Kind::Ten, 20},
    {u"dreißig", Kind::Ten, 30},      {u"dreissig", Kind::Ten, 30},
    {u"vierzig", Kind::Ten, 40},      {u"fünfzig", Kind::Ten, 50},
    {u"sechzig", Kind::Ten, 60},      {u"siebzig", Kind::Ten, 70},
    {u"achtzig", Kind::Ten, 80},      {u"neunzig", Kind::Ten, 90},
    {u"hundert", Kind::Hundred, 100}, {u"tausend", Kind::Thousand, 1000},
    {u"und", Kind::And, 0},
};

// The word cut into pieces, the longest piece first at each place
// ("dreizehn", not "drei" and "zehn"); nothing when a piece is no number.
std::vector<const Morpheme*> split(QStringView word) {
    std::vector<const Morpheme*> parts;
    for (qsizetype at = 0; at < word.size();) {
        const QStringView rest = word.sliced(at);
        const Morpheme* best = nullptr;
        for (const Morpheme& m : kMorphemes) {
            if ((!best || m.text.size() > best->text.size()) && rest.startsWith(m.text))
                best = &m;
        }
        if (!best)
            return {};
        parts.push_back(best);
        at += best->text.size();
    }
    return parts;
}

// Reads the pieces of one cardinal, front to back.
class Parser {
public:
    explicit Parser(std::vector<const Morpheme*> parts) : m_parts(std::move(parts)) {}

    std::optional<Reading> cardinal();

private:
    bool at(Kind kind, size_t ahead = 0) const {
        return m_next + ahead < m_parts.size() && m_parts[m_next + ahead]->kind == kind;
    }
    bool done() const { return m_next == m_parts.size(); }
    std::optional<int> belowHundred();
    std::optional<Reading> belowThousand();

    std::vector<const Morpheme*> m_parts;
    size_t m_next = 0;
};

// 1 to 99: "fünf", "zwölf", "dreißig", "einundzwanzig", "eins" (at the
// end), "ein" (before "tausend").
std::optional<int> Parser::belowHundred() {
    if (at(Kind::Teen) || at(Kind::Ten))
        return m_parts[m_next++]->value;
    if (!at(Kind::One) && !at(Kind::OneAlone) && !at(Kind::Unit))
        return std::nullopt;
    const Morpheme* unit = m_parts[m_next];
    if (unit->kind != Kind::OneAlone && at(Kind::And, 1) && at(Kind::Ten, 2)) {
        m_next += 3;
        return unit->value + m_parts[m_next - 1]->value;
    }
    if (unit->kind == Kind::One && !at(Kind::Thousand, 1))
        return std::nullopt;
    if (unit->kind == Kind::OneAlone && m_next + 1 != m_parts.size())
        return std::nullopt;
    ++m_next;
    return unit->value;
}

// 1 to 999, and the hundreds of years ("neunzehnhundert"): what stands
// before "tausend" or after it.
std::optional<Reading> Parser::belowThousand() {
    int hundreds = 0;
    if (at(Kind::Hundred)) {
        hundreds = 1;
        ++m_next;
    } else if ((at(Kind::One) || at(Kind::Unit) || at(Kind::Teen)) && at(Kind::Hundred, 1)) {
        hundreds = m_parts[m_next]->value;
        m_next += 2;
    }
    Reading r;
    if (hundreds == 0) {
        const std::optional<int> value = belowHundred();
        if (!value)
            return std::nullopt;
        r.value = *value;
        return r;
    }
    r.value = hundreds * 100;
    r.open = 100;
    const bool und = at(Kind::And);
    if (und)
        ++m_next;
    if (!done() && !at(Kind::Thousand)) {
        const std::optional<int> rest = belowHundred();
        if (!rest)
            return std::nullopt;
        r.value += *rest;
        r.open = 0;
    } else if (und) {
        return std::nullopt;
    }
    return r;
}

std::optional<Reading> Parser::cardinal() {
    if (m_parts.size() == 1 && at(Kind::Null))
        return Reading{};
    qint64 thousands = 0;
    if (at(Kind::Thousand)) {
        thousands = 1;
        ++m_next;
    } else if (const std::optional<Reading> count = belowThousand(); count && at(Kind::Thousand)) {
        thousands = count->value;
        ++m_next;
    } else {
        m_next = 0;
    }
    Reading r;
    if (thousands > 0) {
        r.value = thousands * 1000;
        r.open = 1000;
        const bool und = at(Kind::And);
        if (und)
            ++m_next;
        if (!done()) {
            const std::optional<Reading> rest = belowThousand();
            if (!rest)
                return std::nullopt;
            r.value += rest->value;
            r.open = rest->open;
        } else if (und) {
            return std::nullopt;
        }
    } else {
        const std::optional<Reading> only = belowThousand();
        if (!only)
            return std::nullopt;
        r = *only;
    }
    if (!done())
        return std::nullopt;
    return r;
}

std::optional<Reading> cardinal(QStringView word) {
    std::vector<const Morpheme*> parts = split(word);
    if (parts.empty())
        return std::nullopt;
    return Parser(std::move(parts)).cardinal();
}

// An ordinal is its cardinal with "t" (2 to 19) or "st" (from 20) and an
// ending; the last piece decides, and a few are irregular.
std::optional<Reading> ordinal(QStringView word) {
    static constexpr QStringView kEndings[] = {u"en", u"er", u"es", u"em", u"e"};
    static constexpr std::pair<QStringView, QStringView> kLastPieces[] = {
        {u"erst", u"eins"},   {u"dritt", u"drei"},        {u"siebt", u"sieben"},
        {u"acht", u"acht"},   {u"zigst", u"zig"},         {u"ßigst", u"ßig"},
        {u"ssigst", u"ssig"}, {u"hundertst", u"hundert"}, {u"tausendst", u"tausend"},
    };
    for (const QStringView ending : kEndings) {
        if (!word.endsWith(ending))
            continue;
        const QStringView stem = word.chopped(ending.size());
        if (!stem.endsWith(u't'))
            continue;
        QString base;
        for (const auto& [ordinalPiece, cardinalPiece] : kLastPieces) {
            if (stem.endsWith(ordinalPiece)) {
                base = stem.chopped(ordinalPiece.size()).toString();
                base += cardinalPiece;
                break;
            }
        }
        if (base.isNull())
            base = stem.chopped(1).toString(); // "zweit", "zehnt", "siebent"
        if (std::optional<Reading> r = cardinal(base)) {
            r->open = 0;
            r->ordinal = true;
            return r;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Reading> GermanNumberWords::Read(QStringView word) {
    if (word.isEmpty())
        return std::nullopt;
    if (std::optional<Reading> r = cardinal(word))
        return r;
    return ordinal(word);
}
