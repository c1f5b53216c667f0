#pragma once

#include <QString>
#include <QStringList>

// Cuts a text that is too long for one speech request into parts the service
// accepts. The service counts Unicode code points, so the limit does too (an
// emoji written as a surrogate pair counts once).
class TextSplitter {
public:
    TextSplitter() = delete;

    // Splits text into parts of at most limit code points each, as few as the
    // text's structure allows: every part is filled with whole paragraphs as
    // far as they fit; a paragraph longer than the limit is cut after whole
    // German sentences (GermanSentenceEnds: not after "Dr.", "z. B." or "am
    // 3."), a sentence longer than the limit after its last clause that fits
    // (after a ';', ':', dash, or a '!', '?' or '…' that ends no sentence;
    // else after a comma), a clause longer than the limit after whole words
    // (where it can, not right after a dot that ends no sentence, as in
    // "Dr."), and a word longer than the limit at the limit, though never
    // inside a surrogate pair or a grapheme cluster (a letter with its
    // combining marks, an emoji with its modifiers) unless one cluster alone
    // is longer than the limit. Every cut but a hard one lies in white space,
    // never in a no-break space ("z. B.", "10 000" stay whole), and after any
    // closing quote or bracket.
    //
    // The parts joined in order give back text exactly: the white space at a
    // cut stays at the end of the part before it, so callers trim each part
    // before sending it. A part would never hold only white space (its
    // request would be empty): such white space is attached to the part
    // before it, or to the first part when the text starts with it, which is
    // the only way a part can be longer than limit, and only by white space.
    //
    // A text within the limit, the empty text included, gives one part; so
    // does any text when limit is below 1. Safe to call from several threads
    // at once.
    static QStringList Split(const QString& text, int limit);

    // The cuts of files tagged before the German rules, kept bit for bit so
    // that such a file's fingerprint can be checked against its text: as
    // Split, but a sentence ends at any '.', '!', '?' or '…' (closing quotes
    // and brackets allowed) before white space, "Dr." and "am 3." included,
    // and a sentence longer than the limit is cut after its last whole word.
    static QStringList SplitLikeVersion1(const QString& text, int limit);

    // Splits text as Split does (same limit, same places to cut, same
    // contract on white space and on parts of white space only), but picks
    // the cuts by what the text says near them rather than by how far they
    // lie from the start, so that an edit moves only the cuts near it and a
    // cache of spoken parts keeps the rest: inserting a sentence near the
    // start or changing a word in the middle leaves the other parts as they
    // were, as content-defined chunking does for backups.
    //
    // Every sentence and paragraph end is ranked by a hash of the 24 UTF-16
    // units before it (the last words of the sentence before, never its
    // offset); a paragraph end outranks any sentence end. All of them start
    // as cuts, and they are taken away one by one, lowest rank first,
    // wherever the two parts beside a cut fit in the limit together. A cut
    // stays, then, only where taking it away would make a part too long,
    // which depends on the ranks and lengths near it alone: an edit changes
    // the rank of at most the sentence end whose last words it touches, and
    // what it changes reaches only as far as lower-ranked cuts lead on from
    // it. Over edits at random places one word changed makes 1.0 to 1.2
    // parts new on average and one sentence inserted 1.3 to 1.6 (Split: 3.5
    // in a long paragraph). Choosing the first hashed sentence end past a
    // lower limit, as backup tools cut, finds back to the old cuts more
    // slowly here, where a part holds only a few sentence ends. A stretch
    // between two sentence ends that is longer than the limit (a sentence
    // longer than it) is cut as Split cuts it: at clause ends, commas,
    // blanks, hard. Safe to call from several threads at once.
    //
    // The lower limit this sets: no two neighbouring parts fit in the limit
    // together, so parts are on average longer than half of it, but shorter
    // than Split's, which fill up to the last sentence end before the limit.
    // That costs more parts: on German prose about an eighth more at 600
    // code points, and up to a third more at 4096 (none where paragraphs
    // come near the limit). Each part is a request (for Realtime a session
    // of its own, with some 180 tokens of instructions and wrapping), and
    // each joint is a place where the voice starts anew, so a few more
    // joints in the prosody. Looks at every sentence end, so it takes about
    // three times as long as Split (still some 15 ms per MB).
    static QStringList SplitStable(const QString& text, int limit);
};
