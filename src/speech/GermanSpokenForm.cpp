#include "speech/GermanSpokenForm.h"

#include "speech/GermanNumberWords.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// The tables. Written forms are matched case-folded; what a voice says is
// given as the words compared.

struct AbbreviationEntry {
    const char* written;
    const char* spoken;
    bool beforeNumber = false; // only before a number: "S. 12"
};

const AbbreviationEntry kAbbreviations[] = {
    {"Dr.", "Doktor"},
    {"Prof.", "Professor"},
    {"z. B.", "zum Beispiel"},
    {"d. h.", "das heißt"},
    {"u. a.", "unter anderem"},
    {"usw.", "und so weiter"},
    {"bzw.", "beziehungsweise"},
    {"ca.", "circa"},
    {"Nr.", "Nummer"},
    {"S.", "Seite", true},
    {"Jh.", "Jahrhundert"},
    {"Jhd.", "Jahrhundert"},
    {"Jhdt.", "Jahrhundert"},
    {"Hr.", "Herr"},
    {"Hrn.", "Herrn"},
    {"Fr.", "Frau"},
    {"St.", "Sankt"},
    {"vgl.", "vergleiche"},
    {"inkl.", "inklusive"},
    {"exkl.", "exklusive"},
    {"zzgl.", "zuzüglich"},
    {"evtl.", "eventuell"},
    {"ggf.", "gegebenenfalls"},
    {"Mio.", "Millionen"},
    {"Mrd.", "Milliarden"},
    {"Tsd.", "tausend"},
    {"Tel.", "Telefon"},
    {"etc.", "et cetera"},
    {"bspw.", "beispielsweise"},
    {"z. T.", "zum Teil"},
    {"i. d. R.", "in der Regel"},
    {"u. U.", "unter Umständen"},
    {"v. a.", "vor allem"},
    {"o. Ä.", "oder Ähnliches"},
    {"u. Ä.", "und Ähnliches"},
    {"s. o.", "siehe oben"},
    {"s. u.", "siehe unten"},
    {"Abb.", "Abbildung"},
    {"Abs.", "Absatz"},
    {"Kap.", "Kapitel"},
    {"Bd.", "Band"},
    {"Hrsg.", "Herausgeber"},
    {"Str.", "Straße"},
    {"ggü.", "gegenüber"},
};

// Units after a number: the words compared, the abbreviations and the
// words a voice says for it (in its forms: "Kilometern" in "in 5 km
// Entfernung", "eine Stunde", "zwei Stunden").
struct UnitEntry {
    const char* compared;
    const char* abbreviations;
    const char* spoken;
};

const UnitEntry kUnits[] = {
    {"kilometer", "km", "kilometer kilometern"},
    {"meter", "m", "meter metern"},
    {"zentimeter", "cm", "zentimeter zentimetern"},
    {"millimeter", "mm", "millimeter millimetern"},
    {"quadratmeter", "m² qm", "quadratmeter quadratmetern"},
    {"quadratkilometer", "km²", "quadratkilometer quadratkilometern"},
    {"kubikmeter", "m³", "kubikmeter kubikmetern"},
    {"kilogramm", "kg", "kilogramm kilo kilos"},
    {"gramm", "g", "gramm"},
    {"milligramm", "mg", "milligramm"},
    {"tonne", "t", "tonne tonnen"},
    {"liter", "l", "liter litern"},
    {"milliliter", "ml", "milliliter millilitern"},
    {"stunde", "h std", "stunde stunden"},
    {"minute", "min", "minute minuten"},
    {"sekunde", "s sek", "sekunde sekunden"},
    {"millisekunde", "ms", "millisekunde millisekunden"},
    {"kilometer pro stunde", "km/h", "stundenkilometer stundenkilometern"},
    {"meter pro sekunde", "m/s", ""},
    {"euro", "eur", "euro euros"},
    {"cent", "ct", "cent cents"},
    {"dollar", "usd", "dollar dollars"},
    {"franken", "chf", "franken"},
    {"prozent", "", "prozent"},
    {"promille", "", "promille"},
    {"grad", "", "grad"},
    {"stück", "st stk", "stück"},
    {"jahrhundert", "jh jhd jhdt", "jahrhundert jahrhunderts jahrhunderten"},
};

// The months by number, and their abbreviations after a day ("3. Okt.").
const char* const kMonths[] = {"januar", "februar", "märz",      "april",   "mai",      "juni",
                               "juli",   "august",  "september", "oktober", "november", "dezember"};
const char* const kMonthAbbreviations[] = {"jan", "feb", "mär mrz",  "apr", "",    "jun",
                                           "jul", "aug", "sep sept", "okt", "nov", "dez"};

// Words with two spellings or forms, and the one compared.
const std::pair<const char*, const char*> kSpellings[] = {
    {"zirka", "circa"},        {"paragraph", "paragraf"}, {"paragraphen", "paragrafen"},
    {"etcetera", "et cetera"}, {"jänner", "januar"},      {"feber", "februar"},
};

// Symbols and what a voice says for them.
const std::pair<char16_t, const char*> kSymbols[] = {
    {u'%', "prozent"}, {u'‰', "promille"}, {u'€', "euro"},         {u'$', "dollar"},
    {u'£', "pfund"},   {u'&', "und"},      {u'+', "plus"},         {u'=', "gleich"},
    {u'×', "mal"},     {u'−', "minus"},    {u'℃', "grad celsius"},
};

// Words after which a written "3." is an ordinal even before a capital
// ("am 3. Tag", "sein 7. Buch").
const char* const kBeforeOrdinal =
    "der die das den dem des am im zum zur vom beim ins ans aufs "
    "ein eine einen einem einer eines kein keine keinen keinem keiner keines "
    "mein meine meinen meinem meiner meines dein deine deinen deinem deiner deines "
    "sein seine seinen seinem seiner seines ihr ihre ihren ihrem ihrer ihres "
    "unser unsere unseren unserem unserer unseres euer eure euren eurem eurer eures "
    "diese diesen diesem dieser dieses jede jeden jedem jeder jedes "
    "jene jenen jenem jener jenes";
// Words between two ordinals ("am 3. und 4. Mai").
const char* const kBetweenOrdinals = "und oder bis sowie beziehungsweise";
// Forms of "ein" that are the number 1 before a unit ("einen Kilometer").
const char* const kOneForms = "ein eine einen einem einer eines";
// Words besides the units' words before which they are.
const char* const kOneBefore = "hundert tausend million milliarde uhr komma mio mrd tsd";

// Case-folded words of a table entry.
QStringList wordsOf(const char* text) {
    return QString::fromUtf8(text).toCaseFolded().split(u' ', Qt::SkipEmptyParts);
}

struct Abbreviation {
    QStringList letters; // before each dot: {"z", "b"}
    QStringList spoken;
    bool beforeNumber = false;
};

struct Tables {
    QHash<QString, QList<Abbreviation>> abbreviations; // by their first letters
    QHash<QString, QString> unitAbbreviations;         // "km" → "kilometer"
    QHash<QString, QString> unitWords;                 // "kilometern" → "kilometer"
    QHash<QString, QStringList> spellings;
    QHash<QString, qint64> multipliers; // "millionen" → 1000000
    QHash<char16_t, QStringList> symbols;
    QStringList months;
    QSet<QString> ordinalNouns; // month names and centuries a written "3." stands before
    QSet<QString> beforeOrdinal;
    QSet<QString> betweenOrdinals;
    QSet<QString> oneForms;
    QSet<QString> oneBefore;
};

Tables buildTables() {
    Tables t;
    for (const AbbreviationEntry& e : kAbbreviations) {
        Abbreviation a;
        for (const QString& part : QString::fromUtf8(e.written).toCaseFolded().split(u'.'))
            if (!part.trimmed().isEmpty())
                a.letters << part.trimmed();
        a.spoken = wordsOf(e.spoken);
        a.beforeNumber = e.beforeNumber;
        t.abbreviations[a.letters.constFirst()] << a;
    }
    for (const UnitEntry& e : kUnits) {
        const QString compared = QString::fromUtf8(e.compared);
        for (const QString& a : wordsOf(e.abbreviations))
            t.unitAbbreviations.insert(a, compared);
        for (const QString& w : wordsOf(e.spoken))
            t.unitWords.insert(w, compared);
    }
    for (int m = 0; m < 12; ++m) {
        t.months << QString::fromUtf8(kMonths[m]);
        t.ordinalNouns << t.months.constLast();
        for (const QString& a : wordsOf(kMonthAbbreviations[m])) {
            t.unitAbbreviations.insert(a, t.months.constLast());
            t.ordinalNouns << a;
        }
    }
    t.ordinalNouns += QSet<QString>{QStringLiteral("jh"),           QStringLiteral("jhd"),
                                    QStringLiteral("jhdt"),         QStringLiteral("jahrhundert"),
                                    QStringLiteral("jahrhunderts"), QStringLiteral("jänner"),
                                    QStringLiteral("feber")};
    for (const auto& [written, compared] : kSpellings)
        t.spellings.insert(QString::fromUtf8(written), wordsOf(compared));
    for (const auto& [symbol, spoken] : kSymbols)
        t.symbols.insert(symbol, wordsOf(spoken));
    t.multipliers = {{QStringLiteral("million"), 1'000'000},
                     {QStringLiteral("millionen"), 1'000'000},
                     {QStringLiteral("milliarde"), 1'000'000'000},
                     {QStringLiteral("milliarden"), 1'000'000'000}};
    const auto set = [](const char* words) {
        const QStringList list = wordsOf(words);
        return QSet<QString>(list.begin(), list.end());
    };
    t.beforeOrdinal = set(kBeforeOrdinal);
    t.betweenOrdinals = set(kBetweenOrdinals);
    t.oneForms = set(kOneForms);
    t.oneBefore = set(kOneBefore);
    // The units' words, not their abbreviations: "ein T-Shirt" keeps its
    // article.
    for (auto it = t.unitWords.cbegin(); it != t.unitWords.cend(); ++it)
        t.oneBefore << it.key();
    for (auto it = t.multipliers.cbegin(); it != t.multipliers.cend(); ++it)
        t.oneBefore << it.key();
    return t;
}

const Tables& tables() {
    static const Tables t = buildTables();
    return t;
}

// ---------------------------------------------------------------------------
// The text cut into words, runs of digits and the marks that can change
// what is said ("3." "3,5" "14:30" "%").

// What stands between a token and the one before, weakest first.
enum class Gap { None, NarrowSpace, Space, Other };

struct Token {
    enum class Kind { Word, Digits, Mark };
    Kind kind = Kind::Word;
    QString text; // case-folded; a mark's one character
    bool capital = false;
    Gap gap = Gap::None;
};

bool isNarrowSpace(char32_t c) {
    return c == 0x00A0 || c == 0x2007 || c == 0x2009 || c == 0x200A || c == 0x202F;
}

bool isKeptMark(char32_t c) {
    static constexpr char16_t kMarks[] = u".,:/-'\u2019\u2013%\u2030\u20AC$\u00A3&\u00A7\u00B0"
                                         u"\u2103+=\u00D7\u2212";
    return c <= 0xFFFF &&
           std::find(std::begin(kMarks), std::end(kMarks) - 1, char16_t(c)) != std::end(kMarks) - 1;
}

bool isAsciiDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QList<Token> scan(const QString& text) {
    QList<Token> tokens;
    Gap gap = Gap::None;
    QString word;
    bool capital = false;
    const auto endWord = [&] {
        if (word.isEmpty())
            return;
        const bool digits = isAsciiDigits(word);
        tokens.append({digits ? Token::Kind::Digits : Token::Kind::Word,
                       digits ? word : word.toCaseFolded(), capital, gap});
        gap = Gap::None;
        word.clear();
    };
    // Composed form first, so a decomposed "ü" (u + combining diaeresis)
    // and a composed one compare equal.
    for (const char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4()) {
        // Marks stay with their letter.
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            if (word.isEmpty())
                capital = QChar::isUpper(c);
            if (QChar::requiresSurrogates(c)) {
                word += QChar(QChar::highSurrogate(c));
                word += QChar(QChar::lowSurrogate(c));
            } else {
                word += QChar(char16_t(c));
            }
            continue;
        }
        endWord();
        if (isKeptMark(c)) {
            tokens.append({Token::Kind::Mark, QString(QChar(char16_t(c))), false, gap});
            gap = Gap::None;
        } else if (QChar::isSpace(c)) {
            gap = std::max(gap, isNarrowSpace(c) ? Gap::NarrowSpace : Gap::Space);
        } else {
            gap = Gap::Other;
        }
    }
    endWord();
    return tokens;
}

// ---------------------------------------------------------------------------
// What is said: words, and numbers still open to what follows them.

struct Item {
    enum class Kind { Word, Cardinal, Ordinal, Decimal };
    Kind kind = Kind::Word;
    QString word;
    qint64 value = 0;      // a number's whole part
    QString fraction;      // a decimal's digits after the comma, no zeros at the end
    qint64 open = 0;       // a smaller number written apart may add to it (GermanNumberWords)
    qint64 multiplier = 0; // "hundert", "tausend", "Millionen": what a count before them makes
    bool joined = false;   // only white space or a hyphen since the item before
};

Item wordItem(const QString& word) {
    Item item;
    item.word = word;
    return item;
}

Item numberItem(Item::Kind kind, qint64 value, qint64 open = 0) {
    Item item;
    item.kind = kind;
    item.value = value;
    item.open = open;
    return item;
}

Item decimalItem(qint64 value, QString fraction) {
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    Item item = numberItem(fraction.isEmpty() ? Item::Kind::Cardinal : Item::Kind::Decimal, value);
    item.fraction = fraction;
    return item;
}

// Longer runs of digits are no amounts (telephone numbers, IDs) and are
// compared as written.
constexpr int kMaxDigits = 15;

// Reads the tokens front to back into what a voice says for them.
class Reader {
public:
    explicit Reader(QList<Token> tokens) : m_tokens(std::move(tokens)) {}

    QList<Item> read();

private:
    const Token* at(qsizetype k) const { return k < m_tokens.size() ? &m_tokens[k] : nullptr; }
    // Token k is this mark, right after the token before.
    bool isMark(qsizetype k, char16_t mark) const {
        const Token* t = at(k);
        return t && t->kind == Token::Kind::Mark && t->text.at(0) == mark && t->gap == Gap::None;
    }
    bool isDigits(qsizetype k, int minLength, int maxLength, Gap gap = Gap::None) const {
        const Token* t = at(k);
        return t && t->kind == Token::Kind::Digits && t->text.size() >= minLength &&
               t->text.size() <= maxLength && t->gap == gap;
    }
    // Token k is of this kind, with nothing but white space before it.
    bool follows(qsizetype k, Token::Kind kind) const {
        const Token* t = at(k);
        return t && t->kind == kind && t->gap != Gap::Other;
    }
    bool lastIsNumber() const {
        return !m_items.isEmpty() && m_items.constLast().kind != Item::Kind::Word;
    }
    void push(Item item);
    void pushWords(const QString& words);
    void pushSpokenWord(const QString& word);

    void readDigits();
    bool readTime();
    bool readDate();
    void readNumber();
    bool ordinalFollows(qsizetype dot) const;
    void readWord();
    bool readAbbreviation();
    bool readNumberWithUnit();
    bool readOne();
    bool readUnit();
    std::optional<std::pair<QString, qsizetype>> unitAt(qsizetype k, const QString& unit) const;
    void readMark();

    QList<Token> m_tokens;
    qsizetype m_next = 0;
    QList<Item> m_items;
    bool m_apart = false; // something besides white space or a hyphen since the last item
};

QList<Item> Reader::read() {
    while (m_next < m_tokens.size()) {
        const Token& token = m_tokens[m_next];
        if (token.gap == Gap::Other)
            m_apart = true;
        if (lastIsNumber() && !m_apart && readUnit())
            continue;
        switch (token.kind) {
        case Token::Kind::Digits:
            readDigits();
            break;
        case Token::Kind::Word:
            readWord();
            break;
        case Token::Kind::Mark:
            readMark();
            break;
        }
    }
    return m_items;
}

void Reader::push(Item item) {
    item.joined = !m_apart;
    m_apart = false;
    m_items.append(std::move(item));
}

void Reader::pushWords(const QString& words) {
    for (const QString& word : words.split(u' '))
        push(wordItem(word));
}

// A word as a voice says it: a number word as its number, "Millionen" as
// what it multiplies by, a word with two spellings as the one compared.
void Reader::pushSpokenWord(const QString& word) {
    const Tables& t = tables();
    if (const std::optional<GermanNumberWords::Reading> n = GermanNumberWords::Read(word)) {
        Item item =
            numberItem(n->ordinal ? Item::Kind::Ordinal : Item::Kind::Cardinal, n->value, n->open);
        if (word == u"hundert" || word == u"tausend")
            item.multiplier = n->value;
        push(std::move(item));
    } else if (const auto m = t.multipliers.constFind(word); m != t.multipliers.cend()) {
        Item item = wordItem(word);
        item.multiplier = *m;
        push(std::move(item));
    } else if (const auto s = t.spellings.constFind(word); s != t.spellings.cend()) {
        for (const QString& w : *s)
            push(wordItem(w));
    } else {
        push(wordItem(word));
    }
}

void Reader::readDigits() {
    if (!readTime() && !readDate())
        readNumber();
}

// "14:30", "14:30 Uhr", "14.30 Uhr", said "14 Uhr 30" ("14 Uhr" on the hour).
bool Reader::readTime() {
    const qsizetype k = m_next;
    const bool colon = isMark(k + 1, u':');
    if (m_tokens[k].text.size() > 2 || !(colon || isMark(k + 1, u'.')) || !isDigits(k + 2, 2, 2))
        return false;
    const Token* after = at(k + 3);
    const bool uhr = follows(k + 3, Token::Kind::Word) && after->text == u"uhr";
    if (!uhr && (!colon || isMark(k + 3, u':')))
        return false;
    const int hours = m_tokens[k].text.toInt();
    const int minutes = m_tokens[k + 2].text.toInt();
    if (hours > 24 || minutes > 59)
        return false;
    push(numberItem(Item::Kind::Cardinal, hours));
    push(wordItem(QStringLiteral("uhr")));
    if (minutes > 0)
        push(numberItem(Item::Kind::Cardinal, minutes));
    m_next = k + (uhr ? 4 : 3);
    return true;
}

// "3.10.1990", "03.10.", "3.10.90": the day an ordinal, the month by name.
bool Reader::readDate() {
    const qsizetype k = m_next;
    if (m_tokens[k].text.size() > 2 || !isMark(k + 1, u'.') || !isDigits(k + 2, 1, 2) ||
        !isMark(k + 3, u'.'))
        return false;
    const int day = m_tokens[k].text.toInt();
    const int month = m_tokens[k + 2].text.toInt();
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return false;
    push(numberItem(Item::Kind::Ordinal, day));
    push(wordItem(tables().months[month - 1]));
    m_next = k + 4;
    if (isDigits(m_next, 2, 4) && m_tokens[m_next].text.size() != 3) {
        push(numberItem(Item::Kind::Cardinal, m_tokens[m_next].text.toLongLong()));
        ++m_next;
    }
    return true;
}

// A number as written: "2500", "2.500", "2 500" (a no-break or thin space),
// "3,5", "2.500,75"; "3." an ordinal where one stands.
void Reader::readNumber() {
    qsizetype k = m_next;
    QString digits = m_tokens[k].text;
    bool grouped = false;
    while (digits.size() <= kMaxDigits && m_tokens[m_next].text.size() <= 3) {
        if ((isMark(k + 1, u'.') || isMark(k + 1, u'\'') || isMark(k + 1, u'\u2019')) &&
            isDigits(k + 2, 3, 3)) {
            digits += m_tokens[k + 2].text;
            k += 2;
        } else if (isDigits(k + 1, 3, 3, Gap::NarrowSpace)) {
            digits += m_tokens[k + 1].text;
            k += 1;
        } else {
            break;
        }
        grouped = true;
    }
    if (digits.size() > kMaxDigits) {
        push(wordItem(m_tokens[m_next].text));
        ++m_next;
        return;
    }
    const qint64 value = digits.toLongLong();
    if (isMark(k + 1, u',') && isDigits(k + 2, 1, kMaxDigits)) {
        push(decimalItem(value, m_tokens[k + 2].text));
        m_next = k + 3;
    } else if (!grouped && isMark(k + 1, u'.') && ordinalFollows(k + 1)) {
        push(numberItem(Item::Kind::Ordinal, value));
        m_next = k + 2;
    } else {
        push(numberItem(Item::Kind::Cardinal, value));
        m_next = k + 1;
    }
}

// Whether the dot after a number makes it an ordinal. A month, a century
// or a lower-case word after it say so (no sentence begins in lower case),
// as do an article or an ordinal before it; anything else may be the end
// of a sentence ("Die Mauer fiel 1989. Ein Jahr später …").
bool Reader::ordinalFollows(qsizetype dot) const {
    const Tables& t = tables();
    if (follows(dot + 1, Token::Kind::Word)) {
        const Token& next = m_tokens[dot + 1];
        if (!next.capital || t.ordinalNouns.contains(next.text))
            return true;
    }
    if (m_items.isEmpty())
        return false;
    const Item& before = m_items.constLast();
    if (before.kind == Item::Kind::Ordinal)
        return true;
    if (before.kind != Item::Kind::Word)
        return false;
    if (t.beforeOrdinal.contains(before.word))
        return true;
    return t.betweenOrdinals.contains(before.word) && m_items.size() >= 2 &&
           m_items[m_items.size() - 2].kind == Item::Kind::Ordinal;
}

void Reader::readWord() {
    if (readAbbreviation() || readNumberWithUnit() || readOne())
        return;
    pushSpokenWord(m_tokens[m_next].text);
    ++m_next;
}

// "z. B.", "z.B.", "Dr.": letters and dots, the longest entry that matches.
bool Reader::readAbbreviation() {
    const Tables& t = tables();
    const auto found = t.abbreviations.constFind(m_tokens[m_next].text);
    if (found == t.abbreviations.cend())
        return false;
    const Abbreviation* best = nullptr;
    qsizetype bestEnd = 0;
    for (const Abbreviation& a : *found) {
        qsizetype k = m_next;
        bool matches = true;
        for (qsizetype p = 0; matches && p < a.letters.size(); ++p, k += 2) {
            matches = (p == 0 || follows(k, Token::Kind::Word)) && at(k) &&
                      at(k)->text == a.letters[p] && isMark(k + 1, u'.');
        }
        if (matches && a.beforeNumber)
            matches = follows(k, Token::Kind::Digits);
        if (matches && (!best || a.letters.size() > best->letters.size())) {
            best = &a;
            bestEnd = k;
        }
    }
    if (!best)
        return false;
    for (const QString& word : best->spoken)
        pushSpokenWord(word);
    m_next = bestEnd;
    return true;
}

// "5km", "20kg": a number and a unit written together.
bool Reader::readNumberWithUnit() {
    const QString& word = m_tokens[m_next].text;
    qsizetype digits = 0;
    while (digits < word.size() && word[digits] >= u'0' && word[digits] <= u'9')
        ++digits;
    if (digits == 0 || digits == word.size() || digits > kMaxDigits)
        return false;
    const auto unit = unitAt(m_next, word.sliced(digits));
    if (!unit)
        return false;
    push(numberItem(Item::Kind::Cardinal, word.first(digits).toLongLong()));
    pushWords(unit->first);
    m_next += unit->second;
    return true;
}

// "ein", "eine", "einen" … before a unit, "hundert", "Millionen" or "Uhr":
// the number 1.
bool Reader::readOne() {
    const Tables& t = tables();
    if (!t.oneForms.contains(m_tokens[m_next].text) || !follows(m_next + 1, Token::Kind::Word) ||
        !t.oneBefore.contains(m_tokens[m_next + 1].text))
        return false;
    push(numberItem(Item::Kind::Cardinal, 1));
    ++m_next;
    return true;
}

// The unit after a number: "km", "km/h", "Kilometern".
bool Reader::readUnit() {
    const Token& token = m_tokens[m_next];
    if (token.kind != Token::Kind::Word)
        return false;
    // "Band 2 S. 12": the page, not seconds.
    const auto abbreviation = tables().abbreviations.constFind(token.text);
    if (abbreviation != tables().abbreviations.cend() && isMark(m_next + 1, u'.') &&
        follows(m_next + 2, Token::Kind::Digits) &&
        std::any_of(abbreviation->begin(), abbreviation->end(),
                    [](const Abbreviation& a) { return a.beforeNumber; }))
        return false;
    if (const auto unit = unitAt(m_next, token.text)) {
        pushWords(unit->first);
        m_next += unit->second;
        return true;
    }
    const auto word = tables().unitWords.constFind(token.text);
    if (word == tables().unitWords.cend())
        return false;
    pushWords(*word);
    ++m_next;
    return true;
}

// The words of the unit abbreviated as unit in token k ("km/h" takes the
// two tokens after it too), and how many tokens it takes.
std::optional<std::pair<QString, qsizetype>> Reader::unitAt(qsizetype k,
                                                            const QString& unit) const {
    const QHash<QString, QString>& units = tables().unitAbbreviations;
    if (isMark(k + 1, u'/') && at(k + 2) && at(k + 2)->kind == Token::Kind::Word &&
        at(k + 2)->gap == Gap::None) {
        const auto compound = units.constFind(unit + u'/' + m_tokens[k + 2].text);
        if (compound != units.cend())
            return std::pair{*compound, qsizetype(3)};
    }
    const auto found = units.constFind(unit);
    if (found == units.cend())
        return std::nullopt;
    return std::pair{*found, qsizetype(1)};
}

void Reader::readMark() {
    const qsizetype k = m_next++;
    const char16_t mark = m_tokens[k].text.at(0).unicode();
    const bool digitsNext = follows(m_next, Token::Kind::Digits);
    if ((mark == u'-' || mark == u'\u2013') && lastIsNumber() && digitsNext) {
        push(wordItem(QStringLiteral("bis"))); // "1990–1995", "S. 12-15"
    } else if (mark == u'-' && (k == 0 || m_tokens[k].gap != Gap::None) &&
               isDigits(m_next, 1, kMaxDigits)) {
        push(wordItem(QStringLiteral("minus"))); // "-5 °C"; a hyphen between words joins them
    } else if ((mark == u'€' || mark == u'$' || mark == u'£') && digitsNext) {
        readDigits(); // "€ 5", "$5": the amount is said first
        pushWords(tables().symbols.value(mark).join(u' '));
    } else if (mark == u'§') {
        const bool several = isMark(m_next, u'§');
        m_next += several ? 1 : 0;
        push(wordItem(several ? QStringLiteral("paragrafen") : QStringLiteral("paragraf")));
    } else if (mark == u'°') {
        const Token* scale = at(m_next);
        const bool named = scale && scale->kind == Token::Kind::Word && scale->gap <= Gap::Space &&
                           (scale->text == u"c" || scale->text == u"f");
        push(wordItem(QStringLiteral("grad")));
        if (named) {
            push(wordItem(scale->text == u"c" ? QStringLiteral("celsius")
                                              : QStringLiteral("fahrenheit")));
            ++m_next;
        }
    } else if (const auto words = tables().symbols.constFind(mark);
               words != tables().symbols.cend()) {
        for (const QString& word : *words)
            push(wordItem(word));
    } else if (mark != u'-') {
        m_apart = true;
    }
}

// ---------------------------------------------------------------------------
// Numbers said in several words, folded into one.

bool isWord(const Item& item, QStringView word) {
    return item.kind == Item::Kind::Word && item.word == word;
}

// "drei Komma fünf" → 3,5; "drei Komma eins vier" and "drei Komma vierzehn"
// → 3,14.
void foldSpokenDecimals(QList<Item>& items) {
    for (qsizetype k = 0; k + 2 < items.size(); ++k) {
        if (items[k].kind != Item::Kind::Cardinal || !isWord(items[k + 1], u"komma") ||
            !items[k + 1].joined)
            continue;
        const bool digitByDigit = items[k + 2].value <= 9;
        QString digits;
        qsizetype end = k + 2;
        while (end < items.size() && items[end].kind == Item::Kind::Cardinal && items[end].joined &&
               (end == k + 2 || (digitByDigit && items[end].value <= 9))) {
            digits += QString::number(items[end].value);
            ++end;
            if (!digitByDigit)
                break;
        }
        if (digits.isEmpty())
            continue;
        Item number = decimalItem(items[k].value, digits);
        number.joined = items[k].joined;
        items.remove(k, end - k);
        items.insert(k, number);
    }
}

// "neunzehn hundert" → 1900, "fünf Millionen" → 5000000: a count and what
// it multiplies, written apart.
void foldMultipliers(QList<Item>& items) {
    for (qsizetype k = 0; k + 1 < items.size();) {
        Item& count = items[k];
        const Item& by = items[k + 1];
        const qint64 limit = by.multiplier == 100 ? 100 : 1000;
        if (count.kind == Item::Kind::Cardinal && by.multiplier > 0 && by.joined &&
            count.value >= 1 && count.value < limit) {
            count.value *= by.multiplier;
            count.open = by.multiplier;
            count.multiplier = 0;
            items.removeAt(k + 1); // and again: "zwei hundert tausend"
            continue;
        }
        ++k;
    }
}

// "neunzehnhundert neunzig" → 1990, "zwei Millionen dreihunderttausend" →
// 2300000: a number whose last place is open and a smaller one after it.
void foldSums(QList<Item>& items) {
    for (qsizetype k = 0; k + 1 < items.size();) {
        Item& first = items[k];
        const Item& rest = items[k + 1];
        if (first.kind == Item::Kind::Cardinal && first.open > 0 && rest.joined &&
            (rest.kind == Item::Kind::Cardinal || rest.kind == Item::Kind::Ordinal) &&
            rest.value > 0 && rest.value < first.open) {
            first.value += rest.value;
            first.kind = rest.kind;
            first.open = rest.open;
            first.multiplier = 0;
            items.removeAt(k + 1);
            continue;
        }
        ++k;
    }
}

// "dritten zehnten" → "3. oktober", as "3.10." is said.
void foldMonths(QList<Item>& items) {
    for (qsizetype k = 0; k + 1 < items.size(); ++k) {
        const Item& day = items[k];
        Item& month = items[k + 1];
        if (day.kind == Item::Kind::Ordinal && day.value >= 1 && day.value <= 31 &&
            month.kind == Item::Kind::Ordinal && month.joined && month.value >= 1 &&
            month.value <= 12) {
            const bool joined = month.joined;
            month = wordItem(tables().months[month.value - 1]);
            month.joined = joined;
        }
    }
}

// "3,50 €" → "3 euro 50", as "drei Euro fünfzig" says it.
void foldMoney(QList<Item>& items) {
    for (qsizetype k = 0; k + 1 < items.size(); ++k) {
        Item& amount = items[k];
        const Item& currency = items[k + 1];
        if (amount.kind != Item::Kind::Decimal || amount.fraction.size() > 2 || !currency.joined ||
            !(isWord(currency, u"euro") || isWord(currency, u"dollar") ||
              isWord(currency, u"franken") || isWord(currency, u"pfund")))
            continue;
        const int cents = (amount.fraction + u'0').first(2).toInt();
        amount.kind = Item::Kind::Cardinal;
        amount.fraction.clear();
        items.insert(k + 2, numberItem(Item::Kind::Cardinal, cents));
    }
}

QStringList compared(const QList<Item>& items) {
    QStringList words;
    words.reserve(items.size());
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Kind::Word:
            words << item.word;
            break;
        case Item::Kind::Cardinal:
            words << QString::number(item.value);
            break;
        case Item::Kind::Ordinal:
            words << QString::number(item.value) + u'.';
            break;
        case Item::Kind::Decimal:
            words << QString::number(item.value) + u',' + item.fraction;
            break;
        }
    }
    return words;
}

} // namespace

QStringList GermanSpokenForm::Words(const QString& text) {
    QList<Item> items = Reader(scan(text)).read();
    // Decimals first: "zwei Komma fünf Millionen" multiplies nothing.
    foldSpokenDecimals(items);
    foldMultipliers(items);
    foldSums(items);
    foldMonths(items);
    foldMoney(items);
    return compared(items);
}

QString GermanSpokenForm::Of(const QString& text) {
    return Words(text).join(u' ');
}
