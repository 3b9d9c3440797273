/*
 * Keeps an INI file in memory as a list of lines, so that a save gives back comments, blank lines
 * and spacing that no write touched. The text is split and classified on first use, and a key line
 * is parsed only when a lookup passes over it. Hash tables lead from a section name to its first
 * line and, in files with long sections, from a key to its line; both hold line numbers, so
 * inserts and deletes must go through the list's own methods, which keep them right. Values are
 * encoded on writing so that they read back unchanged. When the file was read without its lock,
 * the changes are also logged and made again on the file's current text at save time.
 */
#include "FastIniFile.h"

#include "FastIniFileStorage.h"
#include "utils/Windows1252.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// NUL is not a blank here, whereas TrimBlanks strips it as well.
bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// Trims characters with codes up to 32 from both ends.
std::string_view TrimBlanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// NextUtf8 moves i past one character, so the loop header only counts n; the result is in
// characters, not bytes.
std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) utils::NextUtf8(s, i);
    return n;
}

// The first `chars` characters of s.
std::string_view FirstChars(std::string_view s, std::size_t chars) {
    // Stepping by whole characters keeps the cut from falling inside a multi-byte letter. A
    // shorter s comes back complete.
    std::size_t i = 0;
    for (std::size_t n = 0; n < chars && i < s.size(); ++n) utils::NextUtf8(s, i);
    return s.substr(0, i);
}

// Upper-casing of the Windows-1252 repertoire: ASCII letters and the Latin-1
// and extended Latin pairs that the code page holds.
char32_t FoldLocale(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    // 0xF7 is the division sign, which sits among the lower-case letters but has no upper-case
    // partner.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
        case 0xFF: return 0x178;   // ÿ Ÿ
        case 0x161: return 0x160;  // š Š
        case 0x153: return 0x152;  // œ Œ
        case 0x17E: return 0x17D;  // ž Ž
        default: return c;
    }
}

char32_t FoldAscii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

// Rotating before each character is mixed in makes the hash depend on letter order, so "ab" and
// "ba" differ.
std::uint32_t Rotl2(std::uint32_t h) { return (h << 2) | (h >> 30); }

// Position of the first ";" outside double quotes, or npos.
std::size_t FindComment(std::string_view value) {
    // Only double quotes protect a semicolon. An unpaired one protects everything after it: in
    // a"b;c no comment is found.
    bool inside = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"') {
            inside = !inside;
        } else if (value[i] == ';' && !inside) {
            return i;
        }
    }
    return std::string_view::npos;
}

// What a read answers for a stored value: the comment cut off, then one pair
// of surrounding quotes removed.
std::string ValueAsRead(std::string_view stored, bool stripComments) {
    // For the stored text "a;b" ; note the second semicolon starts the comment, the trimmed rest
    // is "a;b" with its quotes, and the answer is a;b. The quotes must go last, since they are
    // what shields the first semicolon.
    std::string_view v = stored;
    if (stripComments) {
        const std::size_t pos = FindComment(v);
        if (pos != std::string_view::npos) v = TrimBlanks(v.substr(0, pos));
    }
    // The length check keeps a lone quote character from being taken for both ends of a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// The value as a reload of the file leaves it: from the first non-blank to
// the last character above code 32.
std::string_view ValueAsParsed(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    std::size_t e = s.size();
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Tests a candidate form by running it through the same steps as a reload and a read. With
// withComment it also appends " ;" to prove that a comment placed behind the form would still be
// recognised, which fails when the form leaves a double quote open.
bool ReadsBack(std::string_view stored, std::string_view wanted, bool withComment) {
    if (ValueAsParsed(stored) != stored) return false;
    if (ValueAsRead(stored, true) != wanted) return false;
    if (withComment && ValueAsRead(std::string(stored) + " ;", true) != wanted) return false;
    return true;
}

// Chooses how a value is stored so that reading it back, also after a reload,
// gives exactly the value: as it stands, else between double quotes, else
// between single quotes. Answers false when no form survives.
bool EncodeValue(std::string_view value, bool withComment, std::string& stored) {
    // The order gives the plainest form that works. a;b would read as a, so it is stored in double
    // quotes. A value made of a blank followed by a";b loses its blank when plain, and in double
    // quotes its own quote closes the pair and exposes the semicolon, so single quotes are used.
    // On failure the output string is left untouched.
    const std::string forms[] = {std::string(value), "\"" + std::string(value) + "\"",
                                 "'" + std::string(value) + "'"};
    for (const std::string& form : forms) {
        if (ReadsBack(form, value, withComment)) {
            stored = form;
            return true;
        }
    }
    return false;
}

void CheckStorable(std::string_view what, std::string_view text) {
    // The explicit length 3 is what puts NUL into the searched set; a view built from the bare
    // literal would end before it. A line end inside a name or value would split the line in two
    // on the next load.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw std::invalid_argument("INI " + std::string(what) +
                                    " holds a line end or a NUL character");
    }
    if (!utils::IsUtf8(text)) {
        throw std::invalid_argument("INI " + std::string(what) + " is not valid UTF-8 text");
    }
}

// A key is found again only under the name a reload of its line gives, and
// only in a section that has a name.
void CheckName(std::string_view section, std::string_view key) {
    // Expects a key that is not empty, because it looks at the first character; WriteString calls
    // it only then. An "=" in the key would move the split point: key a=b with value c reloads as
    // key a with value b=c. A leading ";" would turn the line into a comment, and a leading "["
    // could make it a section header.
    if (section.empty()) throw std::invalid_argument("INI key without a section name");
    if (key.find('=') != std::string_view::npos || TrimBlanks(key) != key || key.front() == ';' ||
        key.front() == '[') {
        throw std::invalid_argument("INI key name cannot be stored so that it reads back: " +
                                    std::string(key));
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void TStatistics::Add(TIniLineKind kind, int delta) {
    // Unparsed, key and text lines share the Others counter, so Parse can change a line's kind
    // without correcting the statistics.
    switch (kind) {
        case TIniLineKind::Empty: Empty += delta; break;
        case TIniLineKind::Comment: Comments += delta; break;
        case TIniLineKind::Section: Sections += delta; break;
        default: Others += delta; break;
    }
}

// An empty name matches nothing, not even another empty name, so a line such as "=x" can never be
// found by key.
bool IniNamesMatch(std::string_view a, std::string_view b, TIniFolding folding) {
    if (a.empty() || b.empty()) return false;
    if (folding == TIniFolding::Exact) return a == b;
    if (folding == TIniFolding::Ascii) {
        if (a.size() != b.size()) return false;
        // Comparing byte by byte is enough for ASCII folding: the bytes of multi-byte UTF-8
        // characters lie outside a to z and are compared as they are.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (FoldAscii(static_cast<unsigned char>(a[i])) !=
                FoldAscii(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (FoldLocale(utils::NextUtf8(a, i)) != FoldLocale(utils::NextUtf8(b, j))) return false;
    }
    // Both names must be used up, otherwise a name would match any longer name that begins with
    // it.
    return i == a.size() && j == b.size();
}

// Must fold exactly as IniNamesMatch does: names that match have to give the same hash, or lookups
// would search the wrong bucket. With ASCII folding, "ab" and "AB" both start at 65, rotate to 260
// and mix in 66, giving 326.
std::uint32_t IniNameHash(std::string_view name, TIniFolding folding) {
    std::uint32_t h = 0;
    if (folding == TIniFolding::Locale) {
        for (std::size_t i = 0; i < name.size();)
            h = Rotl2(h) ^ FoldLocale(utils::NextUtf8(name, i));
        return h;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        h = Rotl2(h) ^ (folding == TIniFolding::Ascii ? FoldAscii(u) : u);
    }
    return h;
}

// ---------------------------------------------------------------------------

TSectionEntry* TSectionItems::Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    const auto& bucket = buckets_[IniNameHash(name, folding_) & 0xFF];
    // Entries are stored in the order they were added, so going backwards finds the newest one.
    // When a loaded file repeats a section header, the last section of that name answers.
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        if (IniNamesMatch((*it)->name, name, folding_)) return it->get();
    }
    return nullptr;
}

// Each entry has its own heap allocation, so the returned reference stays good when the bucket
// grows; TIniItems keeps such a pointer in lastSection_. startLine is the line after the header,
// not the header itself.
TSectionEntry& TSectionItems::Add(std::string name, std::size_t startLine) {
    auto entry = std::make_unique<TSectionEntry>();
    entry->name = std::move(name);
    entry->startLine = startLine;
    auto& bucket = buckets_[IniNameHash(entry->name, folding_) & 0xFF];
    bucket.push_back(std::move(entry));
    return *bucket.back();
}

// Destroys the entry, so pointers to it must be dropped first. The bucket is worked out again from
// the entry's name, which therefore must not change while it is in the table.
void TSectionItems::Remove(const TSectionEntry* entry) {
    auto& bucket = buckets_[IniNameHash(entry->name, folding_) & 0xFF];
    std::erase_if(bucket, [&](const auto& e) { return e.get() == entry; });
}

void TSectionItems::Clear() {
    for (auto& bucket : buckets_) bucket.clear();
}

void TSectionItems::ShiftStarts(std::size_t from, std::ptrdiff_t delta) {
    for (auto& bucket : buckets_) {
        for (auto& e : bucket) {
            if (e->startLine > from) {
                e->startLine = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e->startLine) + delta);
            }
        }
    }
}

// Key indexes store line numbers, so one inserted or deleted line can make the index of every
// later section wrong.
void TSectionItems::DropKeyIndexes() {
    for (auto& bucket : buckets_) {
        for (auto& e : bucket) e->keyIndex.reset();
    }
}

// ---------------------------------------------------------------------------

TIniItems::TIniItems(TIniFolding folding) : folding_(folding), sections_(folding) {}

// Throws instead of reading past the end; the non-const overload goes through this same check.
const TIniLine& TIniItems::Line(std::size_t i) const {
    if (i >= lines_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    }
    return lines_[i];
}

TIniLine& TIniItems::Line(std::size_t i) {
    return const_cast<TIniLine&>(static_cast<const TIniItems&>(*this).Line(i));
}

void TIniItems::PutText(std::size_t i, std::string text) {
    TIniLine& line = Line(i);
    line.text = std::move(text);
    // SaveToText prefers the raw bytes over the text, so keeping them would write the old line
    // back.
    line.raw.reset();
}

void TIniItems::Clear() {
    lines_.clear();
    lines_.shrink_to_fit();
    capacity_ = 0;
    sections_.Clear();
    statistics_ = {};
    // The section entries were just destroyed, so the cached pointer would dangle.
    lastSection_ = nullptr;
    byteOrderMark_ = false;
    fileEnd_ = "\r\n";
    layoutChanged_ = true;
}

void TIniItems::Reserve(std::size_t wanted) {
    capacity_ = wanted;
    lines_.reserve(wanted);
    layoutChanged_ = true;
}

// Small lists grow by fixed steps and large ones by a quarter: 0, 128, 256, 384, 896, 1408, 1760
// and so on.
void TIniItems::Grow() {
    std::size_t step;
    if (capacity_ <= 256) {
        step = 128;
    } else if (capacity_ <= 1024) {
        step = 512;
    } else {
        step = capacity_ / 4;
    }
    Reserve(capacity_ + step);
}

// A position equal to the line count is allowed and appends. References to lines taken before the
// call may be invalid afterwards, because the list can move its storage.
void TIniItems::Insert(std::size_t at, TIniLine line) {
    if (at > lines_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(at) + ")");
    }
    if (lines_.size() >= capacity_) Grow();
    statistics_.Add(line.kind, 1);
    // A line added at the end moves no section, and a load appends every
    // line: walking the section table there would make the load quadratic.
    const bool atEnd = at == lines_.size();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    layoutChanged_ = true;
    if (!atEnd) sections_.ShiftStarts(at, 1);
}

TSectionEntry* TIniItems::Append(TIniLineKind kind, std::string text) {
    const std::size_t at = lines_.size();
    std::string name;
    // The name is copied out before the text is moved into the line. The caller must pass the
    // brackets; a header "[]" gives an empty name, which no lookup finds.
    if (kind == TIniLineKind::Section) name = text.substr(1, text.size() - 2);
    TIniLine line;
    line.kind = kind;
    line.text = std::move(text);
    Insert(at, std::move(line));
    // The section is registered after its line is in place, with the start just below the header.
    // Other kinds of line give a null pointer.
    return kind == TIniLineKind::Section ? &sections_.Add(std::move(name), at + 1) : nullptr;
}

// Deleting a header line does not remove its section entry; the caller has to call ForgetSection
// first, as EraseSection does.
void TIniItems::Delete(std::size_t first, std::size_t count) {
    if (count == 0) return;
    if (first + count > lines_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(first + count - 1) + ")");
    }
    // The kinds have to be counted off before the lines are erased, while they can still be read.
    for (std::size_t i = first; i < first + count; ++i) statistics_.Add(lines_[i].kind, -1);
    const auto b = lines_.begin() + static_cast<std::ptrdiff_t>(first);
    lines_.erase(b, b + static_cast<std::ptrdiff_t>(count));
    layoutChanged_ = true;
    sections_.ShiftStarts(first + count - 1, -static_cast<std::ptrdiff_t>(count));
}

// Clears the list before reading, so the text passed in must not point into the lines held here.
void TIniItems::LoadFromText(std::string_view text) {
    Clear();
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        byteOrderMark_ = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    // Lines are decoded one by one only in a file that is not UTF-8 as a whole.
    const bool allUtf8 = utils::IsUtf8(text);
    // Room for every line at once: growing a large list step by step would
    // move all the lines read so far each time.
    std::size_t lines = 0;
    // A CR LF pair counts once, at its LF; a CR counts only when no LF follows. "a\r\nb\rc" gives
    // 2, and the 1 added when reserving covers a last line without an end.
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) ++lines;
    }
    // A little more, so that the first keys a save adds do not move them either.
    Reserve(std::max(text.size() / 16, lines + 1 + 128));
    std::size_t start = 0;
    std::size_t i = 0;
    // No blanks are skipped here, so a header or comment with a blank in front is left as
    // Unparsed, as is a header with something after its bracket. Key lines are not split yet; that
    // waits for Parse.
    auto classify = [](std::string_view line) {
        if (line.empty()) return TIniLineKind::Empty;
        if (line.front() == ';') return TIniLineKind::Comment;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return TIniLineKind::Section;
        return TIniLineKind::Unparsed;
    };
    // A line of another program in Windows-1252 (or one cut inside a letter)
    // reads as such, and is written back as it came.
    bool endSeen = false;
    auto add = [&](std::size_t end) {
        const std::string_view line = text.substr(start, end - start);
        if (allUtf8 || utils::IsUtf8(line)) {
            Append(classify(line), std::string(line));
        } else {
            std::string decoded = utils::Windows1252ToUtf8(line);
            const TIniLineKind kind = classify(decoded);
            Append(kind, std::move(decoded));
            // The original bytes are kept beside the decoded text, so that saving an untouched
            // line does not convert it to UTF-8.
            lines_.back().raw = std::make_unique<std::string>(line);
        }
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            add(i);
            const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            lines_.back().end = crlf ? TIniLineEnd::CrLf : c == '\n' ? TIniLineEnd::Lf : TIniLineEnd::Cr;
            // The first line end found becomes the file's own, which SaveToText uses for lines
            // that have none of their own.
            if (!endSeen) {
                endSeen = true;
                fileEnd_ = crlf ? "\r\n" : c == '\n' ? "\n" : "\r";
            }
            i += crlf ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Text that stops without a line end still gives its last line, while text ending in one gives
    // no extra empty line.
    if (start < text.size()) add(text.size());
    // Turns on key indexes when sections average 250 or more key, text and unparsed lines. The
    // division is whole: 500 lines in 2 sections qualify, 499 do not.
    if (statistics_.Sections > 0 && statistics_.Others / statistics_.Sections >= 250) {
        indexing_ = true;
    }
}

std::string TIniItems::SaveToText() const {
    std::string out;
    // 3 bytes for the byte order mark, and 3 more for each line to cover "=" and a two-byte line
    // end. Counting both raw and parsed text makes this an upper bound, so the string does not
    // have to grow.
    std::size_t size = 3;
    for (const auto& line : lines_) size += line.text.size() + line.value.size() + (line.raw ? line.raw->size() : 0) + 3;
    out.reserve(size);
    if (byteOrderMark_) out += "\xEF\xBB\xBF";
    auto endOf = [this](const TIniLine& line) -> std::string_view {
        switch (line.end) {
            case TIniLineEnd::CrLf:
                return "\r\n";
            case TIniLineEnd::Lf:
                return "\n";
            case TIniLineEnd::Cr:
                return "\r";
            default:
                return fileEnd_;
        }
    };
    for (const auto& line : lines_) {
        if (line.raw) {
            out += *line.raw;
        } else {
            out += line.text;
            if (line.kind == TIniLineKind::KeyLine) {
                out += '=';
                out += line.value;
            }
        }
        out += endOf(line);
    }
    return out;
}

// Settles an Unparsed line as a key line or a text line and leaves every other kind alone, so it
// may be called repeatedly. It neither adds nor removes lines, so line numbers held by the indexes
// stay valid.
void TIniItems::Parse(std::size_t i) {
    TIniLine& line = Line(i);
    if (line.kind != TIniLineKind::Unparsed) return;
    const std::string_view s = line.text;
    std::size_t p = 0;
    while (p < s.size() && IsBlank(s[p])) ++p;
    const std::size_t eq = s.find('=', p);
    if (eq == std::string_view::npos) {
        if (p > 0) {
            // s looks into line.text, so the trimmed copy has to be made before that string is
            // moved away.
            std::string text(s.substr(p));
            if (!line.raw) line.raw = std::make_unique<std::string>(std::move(line.text));
            line.text = std::move(text);
        }
        line.kind = TIniLineKind::TextLine;
        return;
    }
    std::size_t nameEnd = eq;
    while (nameEnd > p && IsBlank(s[nameEnd - 1])) --nameEnd;
    // Name and value are copied out now because line.text, which s points into, may be moved into
    // raw below.
    std::string name(s.substr(p, nameEnd - p));
    std::string value(ValueAsParsed(s.substr(eq + 1)));
    // The blanks a parse drops stay in the file until a write changes the line.
    if (!line.raw && name.size() + 1 + value.size() != s.size()) {
        line.raw = std::make_unique<std::string>(std::move(line.text));
    }
    line.hash = IniNameHash(name, folding_);
    line.text = std::move(name);
    line.value = std::move(value);
    line.kind = TIniLineKind::KeyLine;
}

// Gives the line of the next header, or the line count for the last section. The start must be a
// section's startLine, since a header's own line would end the search at once.
std::size_t TIniItems::SectionEnd(std::size_t start) const {
    std::size_t i = start;
    while (i < lines_.size() && lines_[i].kind != TIniLineKind::Section) ++i;
    return i;
}

void TIniItems::ForgetSection(const TSectionEntry* entry) {
    // The cached pointer is cleared before Remove destroys the entry it may point to.
    if (lastSection_ == entry) lastSection_ = nullptr;
    sections_.Remove(entry);
}

TSectionEntry* TIniItems::FindSection(std::string_view name, bool create) {
    // Runs of calls for the same section skip the hash lookup.
    if (lastSection_ != nullptr && IniNamesMatch(lastSection_->name, name, folding_)) {
        return lastSection_;
    }
    if (TSectionEntry* found = sections_.Find(name)) {
        lastSection_ = found;
        return found;
    }
    if (!create) return nullptr;
    // A new section goes to the end of the file, set off by one blank line unless the file is
    // empty or already ends with one.
    if (!lines_.empty() && lines_.back().kind != TIniLineKind::Empty) {
        Append(TIniLineKind::Empty, {});
    }
    lastSection_ = Append(TIniLineKind::Section, "[" + std::string(name) + "]");
    return lastSection_;
}

// Places the key after the last key or text line of the section, ahead of trailing blanks and
// comments, which often lead into the next section. A section holding only comments and blanks
// gets it right below the header. The new line has an empty value for the caller to fill in.
std::size_t TIniItems::AddKey(TSectionEntry& section, std::string_view key) {
    const std::size_t end = SectionEnd(section.startLine);
    std::size_t at = section.startLine;
    for (std::size_t i = section.startLine; i < end; ++i) {
        const TIniLineKind kind = lines_[i].kind;
        if (kind == TIniLineKind::KeyLine || kind == TIniLineKind::TextLine ||
            kind == TIniLineKind::Unparsed) {
            at = i + 1;
        }
    }
    TIniLine line;
    line.kind = TIniLineKind::KeyLine;
    line.text = std::string(TrimBlanks(key));
    line.hash = IniNameHash(line.text, folding_);
    Insert(at, std::move(line));
    return at;
}

// Gives the line number of a key, or npos when it is missing and create is false. With create, a
// missing section and key are both added. The number is good only until the next insert or delete.
std::size_t TIniItems::FindKey(std::string_view section, std::string_view key, bool create,
                               bool useIndex) {
    TSectionEntry* sec = FindSection(section, create);
    if (sec == nullptr) return npos;
    const std::uint32_t hash = IniNameHash(key, folding_);
    // The stored hash rules out most lines cheaply; the name is still compared, since different
    // names can share a hash.
    auto matches = [&](std::size_t i) {
        const TIniLine& line = lines_[i];
        return line.kind == TIniLineKind::KeyLine && line.hash == hash &&
               IniNamesMatch(line.text, key, folding_);
    };
    if (useIndex && indexing_) {
        // One flag covers all sections: after any change of layout every index is dropped, and
        // each is built again when its section is next asked for.
        if (layoutChanged_) {
            sections_.DropKeyIndexes();
            layoutChanged_ = false;
        }
        if (!sec->keyIndex) {
            auto index = std::make_unique<TSectionEntry::KeyIndex>();
            for (std::size_t i = sec->startLine;
                 i < lines_.size() && lines_[i].kind != TIniLineKind::Section; ++i) {
                // Names and hashes exist only after parsing, so building an index parses the whole
                // section.
                Parse(i);
                if (lines_[i].kind == TIniLineKind::KeyLine) {
                    (*index)[lines_[i].hash & 0xFF].push_back(i);
                }
            }
            sec->keyIndex = std::move(index);
        }
        const auto& bucket = (*sec->keyIndex)[hash & 0xFF];
        // Going backwards, the index answers the last of several equal keys, while the plain scan
        // below stops at the first.
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
            if (matches(*it)) return *it;
        }
    } else {
        // Parses only as far as the matching line, leaving the rest of the section untouched.
        for (std::size_t i = sec->startLine;
             i < lines_.size() && lines_[i].kind != TIniLineKind::Section; ++i) {
            Parse(i);
            if (matches(i)) return i;
        }
    }
    return create ? AddKey(*sec, key) : npos;
}

// ---------------------------------------------------------------------------

TFastIniFile::TFastIniFile(std::string fileName, std::shared_ptr<spdlog::logger> log)
    : fileName_(std::move(fileName)),
      log_(log ? std::move(log) : IniStandardErrorLog()),
      items_(caseSensitive_ ? TIniFolding::Exact
                            : (localeFolding_ ? TIniFolding::Locale : TIniFolding::Ascii)) {}

void TFastIniFile::EnsureLoaded() {
    if (!loaded_) LoadValues();
}

namespace {

// A file with NUL bytes is not text and would come back mangled from a
// save, and UTF-16 without them would get UTF-8 lines among its own; both
// are reported and left alone.
bool IsText(const std::string& content) {
    const std::string_view start(content.data(), std::min<std::size_t>(content.size(), 2));
    return content.find('\0') == std::string::npos && start != "\xFF\xFE" && start != "\xFE\xFF";
}

}  // namespace

void TFastIniFile::LoadValues() {
    std::string content;
    loadNotes_ = {};
    readUnlocked_.clear();
    changes_.clear();
    if (!fileName_.empty() && ReadIniFile(fileName_, content, loadNotes_, log_)) {
        // The throw comes before loaded_ is set, so a first load that fails is tried again on the
        // next access.
        if (!IsText(content)) throw EIniFileError("Cannot read file \"" + fileName_ + "\". It is not a text file");
        items_.LoadFromText(content);
        // The text is moved only after it has been split into lines; it is the base against which
        // ChangesMadeOn compares.
        if (loadNotes_.unlocked) readUnlocked_ = std::move(content);
        modified_ = false;
    } else {
        Clear();
    }
    // Has to come last, because Clear resets the flag. A file that could not be read thus counts
    // as loaded and empty, and is not read again on each call.
    loaded_ = true;
}

void TFastIniFile::Keep(Change::Kind kind, std::string_view section, std::string_view ident,
                        std::string_view value) {
    // The log is needed only when the file was read without its lock. While changes are being
    // remade nothing may be added, since that would record them twice and grow the list being
    // walked.
    if (!loadNotes_.unlocked || remaking_) return;
    changes_.push_back({kind, std::string(section), std::string(ident), std::string(value)});
}

// The changes made since the load, made again on `text`; the object then
// holds the result.
std::string TFastIniFile::ChangesMadeOn(const std::string& text) {
    if (!IsText(text)) {
        throw EIniFileError("Cannot write file \"" + fileName_ + "\". It was read without its lock, and what it "
                            "holds now is not a text file: nothing was written.");
    }
    // A key this object changed and then set back to the value the load
    // read (its section never erased) holds no change of its own: the value
    // the file holds now stays, whoever put it there.
    TIniItems read(items_.Folding());
    read.LoadFromText(readUnlocked_);
    auto valueIn = [this](TIniItems& items, const Change& c) -> std::optional<std::string> {
        const std::size_t i = items.FindKey(c.section, c.ident, false, true);
        if (i == TIniItems::npos) return std::nullopt;
        return ValueAsRead(items.Line(i).value, stripComments_);
    };
    std::vector<std::string_view> erased;
    for (const Change& c : changes_) {
        if (c.kind == Change::Kind::Erase) erased.push_back(c.section);
    }
    // Has to be settled before items_ is reloaded, while it still holds the final values. Each
    // change is judged by its key's final value, not its own: if the load read 1 and the object
    // wrote 2 and then 1, both writes are skipped, and a 5 now in the file stays.
    std::vector<bool> unchanged(changes_.size(), false);
    for (std::size_t k = 0; k < changes_.size(); ++k) {
        const Change& c = changes_[k];
        if (c.kind == Change::Kind::Erase) continue;
        // Erasing a section may remove keys this object never named, so writes to such a section
        // are always made again, in their order around the erase.
        const bool inErased = std::any_of(erased.begin(), erased.end(), [&](std::string_view e) {
            return IniNamesMatch(e, c.section, items_.Folding());
        });
        unchanged[k] = !inErased && valueIn(items_, c) == valueIn(read, c);
    }
    items_.LoadFromText(text);
    remaking_ = true;
    try {
        for (std::size_t k = 0; k < changes_.size(); ++k) {
            if (unchanged[k]) continue;
            const Change& c = changes_[k];
            switch (c.kind) {
                case Change::Kind::Write:
                    WriteString(c.section, c.ident, c.value);
                    break;
                case Change::Kind::Delete:
                    DeleteKey(c.section, c.ident);
                    break;
                case Change::Kind::Erase:
                    EraseSection(c.section);
                    break;
            }
        }
    } catch (...) {
        // Left set, the flag would keep later changes out of the log.
        remaking_ = false;
        throw;
    }
    remaking_ = false;
    return items_.SaveToText();
}

// Forgets the contents without touching the file; the next access loads it again.
void TFastIniFile::Clear() {
    items_.Clear();
    loaded_ = false;
    modified_ = false;
}

void TFastIniFile::SaveValues() {
    if (!modified_) return;
    if (!loadNotes_.refusal.empty()) {
        throw EIniFileError("Cannot write file \"" + fileName_ + "\". " + loadNotes_.refusal);
    }
    if (loadNotes_.unlocked) {
        // Read without the lock: the text may have been half written by
        // another program, or changed since; the save makes its changes on
        // what the file holds under its own lock.
        const IniRebase rebase{readUnlocked_, [this](const std::string& now) { return ChangesMadeOn(now); }};
        // ChangesMadeOn replaces the contents of items_, so the object's own state is saved first
        // to be restored if the write fails.
        const std::string own = items_.SaveToText();
        try {
            WriteIniFile(fileName_, own, log_, &rebase);
        } catch (...) {
            // Not saved: the object holds its own changes again, as its user
            // left them, for the next save to make.
            items_.LoadFromText(own);
            throw;
        }
        // What was just written becomes the base for the next comparison, and the log starts empty
        // from there.
        readUnlocked_ = items_.SaveToText();
        changes_.clear();
    } else {
        WriteIniFile(fileName_, items_.SaveToText(), log_);
    }
    // Reached only when the write did not throw, so a failed save leaves the changes pending.
    modified_ = false;
}

void TFastIniFile::UpdateFile() { SaveValues(); }

std::string TFastIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                     const std::string& Default) {
    EnsureLoaded();
    // Default is given only when the section or key is missing; a key with an empty value reads as
    // an empty string.
    const std::size_t i = items_.FindKey(Section, Ident, false, true);
    if (i == TIniItems::npos) return Default;
    return ValueAsRead(items_.Line(i).value, stripComments_);
}

void TFastIniFile::WriteString(std::string_view Section, std::string_view Ident,
                               std::string_view Value) {
    // All checks on the arguments run before the load and before any line is touched.
    CheckStorable("section name", Section);
    CheckStorable("key name", Ident);
    CheckStorable("value", Value);
    if (!Ident.empty()) CheckName(Section, Ident);
    EnsureLoaded();
    // An empty key name is a command: with an empty value it erases the named section or, without
    // a section name either, saves the file. With a value it does nothing.
    if (Ident.empty()) {
        if (!Value.empty()) return;
        if (Section.empty()) {
            SaveValues();
        } else {
            EraseSection(Section);
        }
        return;
    }
    const std::size_t i = items_.FindKey(Section, Ident, true, true);
    TIniLine& line = items_.Line(i);
    std::string_view old = line.value;
    std::size_t pos = std::string_view::npos;
    std::string comment;
    if (stripComments_) {
        pos = FindComment(old);
        if (pos != std::string_view::npos) {
            comment = std::string(FirstChars(old.substr(pos), 255));
            old = TrimBlanks(old.substr(0, pos));
        }
    }
    std::string stored;
    // A value with an odd number of double quotes, such as a"b, leaves a quote open in all three
    // forms, so a comment behind it would read as part of the value. In that case the comment is
    // given up and the value kept.
    const bool keepComment = pos != std::string_view::npos &&
                             EncodeValue(Value, true, stored);
    if (!keepComment) {
        if (!EncodeValue(Value, false, stored)) {
            throw std::invalid_argument("INI value cannot be stored so that it reads back: " +
                                        std::string(Value));
        }
    }
    // A stored form that already reads as the value is left as the user wrote it.
    if (old == stored || ValueAsRead(old, false) == Value) return;
    // The line now differs from its original bytes, which would otherwise win over the new value
    // on saving.
    line.raw.reset();
    if (!keepComment) {
        line.value = std::move(stored);
    } else {
        // Columns count characters, so a comment stays where the user put it.
        const std::size_t column = CharCount(line.value.substr(0, pos));
        const std::size_t length = CharCount(stored);
        // In "10      ; ms" the comment is at column 8, so writing 250 puts 8 - 3 = 5 blanks
        // before it and it does not move. A value that reaches the column pushes the comment
        // along, one blank behind it.
        const std::size_t blanks = column <= length ? 1 : column - length;
        line.value = stored + std::string(blanks, ' ') + comment;
    }
    modified_ = true;
    Keep(Change::Kind::Write, Section, Ident, Value);
}

void TFastIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
    EnsureLoaded();
    // Searches by scanning, so of several equal keys the first is removed. A missing key leaves
    // the file unmodified.
    const std::size_t i = items_.FindKey(Section, Ident, false, false);
    if (i == TIniItems::npos) return;
    items_.Delete(i, 1);
    modified_ = true;
    Keep(Change::Kind::Delete, Section, Ident);
}

void TFastIniFile::EraseSection(std::string_view Section) {
    EnsureLoaded();
    if (TSectionEntry* sec = items_.FindSection(Section, false)) {
        const std::size_t header = sec->startLine - 1;
        std::size_t last = header;
        int n = 0;
        // Finds the last line to remove while sparing a comment that seems to introduce the next
        // section. For key, blank, comment, blank: the key sets last, the first blank makes n 1
        // and extends it, the comment sets n to -1, and the next blank only brings n to 0, so the
        // comment and that blank stay. A second blank, or a further key, would take the comment
        // along.
        for (std::size_t i = sec->startLine;
             i < items_.Count() && items_.Line(i).kind != TIniLineKind::Section; ++i) {
            switch (items_.Line(i).kind) {
                case TIniLineKind::Comment:
                    n = -1;
                    break;
                case TIniLineKind::Empty:
                    if (++n > 0) last = i;
                    break;
                default:
                    last = i;
                    n = 0;
                    break;
            }
        }
        // Must precede Delete, which shifts the remaining sections; sec is destroyed here and may
        // not be used below.
        items_.ForgetSection(sec);
        items_.Delete(header, last - header + 1);
    }
    // Marked and logged even when the section was not found, so an erase made again at save time
    // also removes one the file has gained since.
    modified_ = true;
    Keep(Change::Kind::Erase, Section);
}

// Names come in file order and as spelled in the file, repeats included. Text lines without "="
// are left out.
void TFastIniFile::ReadSection(std::string_view Section, std::vector<std::string>& Strings) {
    Strings.clear();
    EnsureLoaded();
    TSectionEntry* sec = items_.FindSection(Section, false);
    if (sec == nullptr) return;
    const std::size_t end = items_.SectionEnd(sec->startLine);
    for (std::size_t i = sec->startLine; i < end; ++i) {
        items_.Parse(i);
        if (items_.Line(i).kind == TIniLineKind::KeyLine) Strings.push_back(items_.Line(i).text);
    }
}

void TFastIniFile::ReadSections(std::vector<std::string>& Strings) {
    Strings.clear();
    EnsureLoaded();
    for (std::size_t i = 0; i < items_.Count(); ++i) {
        const TIniLine& line = items_.Line(i);
        if (line.kind == TIniLineKind::Section) {
            Strings.push_back(line.text.substr(1, line.text.size() - 2));
        }
    }
}

// Values are looked up by name, without comments and outer quotes, so a repeated key is listed
// each time with the same value.
void TFastIniFile::ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings) {
    std::vector<std::string> names;
    ReadSection(Section, names);
    Strings.clear();
    for (const auto& name : names) Strings.push_back(name + "=" + ReadString(Section, name, ""));
}

// Length decides before content: {"z"} comes before {"a", "b"}. Lists of equal length are ordered
// by their first differing string, compared without case folding.
int TFastIniFile::CompareLists(const std::vector<std::string>& A,
                               const std::vector<std::string>& B) {
    if (A.size() > B.size()) return 1;
    if (A.size() < B.size()) return -1;
    for (std::size_t i = 0; i < A.size(); ++i) {
        const int c = A[i].compare(B[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Typed values

bool IniTextToInteger(std::string_view text, std::int32_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        // Up to 8 hex digits fill all 32 bits, and the bits are then taken as signed: 0xFFFFFFFF
        // gives -1.
        if (digits.size() > 8) return false;
        std::uint32_t u = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, 16);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
        value = static_cast<std::int32_t>(u);
        return true;
    }
    std::string_view t = text;
    // std::from_chars does not accept a leading plus sign, so it is removed here.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty() || t[0] == '+') return false;
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    // The whole text has to be used up, so "12abc" and " 5" are refused, as is 2147483648 for
    // being out of range. The output keeps its old value on failure.
    if (ec != std::errc() || ptr != t.data() + t.size()) return false;
    value = v;
    return true;
}

// Rewrites the text in the one form std::from_chars takes, without a leading plus and with a point
// as separator: "+1,5e+3" becomes "1.5e+3" and gives 1500. Only one separator is accepted, so
// "1.234,5" is refused.
bool IniTextToFloat(std::string_view text, double& value) {
    const std::string_view t = TrimBlanks(text);
    // [sign] digits [sep digits] [e [sign] digits], at least one mantissa digit.
    std::string normal;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') normal += '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], ++digits;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        normal += '.';
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], ++digits;
    }
    // Refuses a lone sign or separator, while ".5" and "5." both pass.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    // A number too large for a double, such as 1e999, is refused instead of being read as
    // infinity.
    if (ec != std::errc() || ptr != normal.data() + normal.size() || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

std::string IniFloatToText(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("a real value that is not a number");
    // Also catches negative zero, which would otherwise be written with a sign.
    if (value == 0) return "0";
    // 15 significant digits: d.dddddddddddddde±x
    char buf[64];
    // Rounding to 15 digits hides binary noise: 0.30000000000000004 is written as 0.3. Values that
    // need more digits do not come back bit for bit.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    const std::size_t e = s.find('e');
    const int exponent = std::stoi(s.substr(e + 1));
    std::string sign;
    std::string mantissa = s.substr(0, e);
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    // Skips the separator by position, so it does not matter whether the C locale prints a point
    // or a comma.
    std::string digits = mantissa.substr(0, 1) + mantissa.substr(2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Plain notation covers exponents -5 to 14. 0.00123 has digits 123 and exponent -3, giving
    // "0." + "00" + "123"; 1500 has digits 15 and exponent 3, so two zeros are added; 1234.5 is
    // split after its fourth digit. Outside the range the result looks like 1E20 or 1.5E-7.
    if (exponent >= -5 && exponent < 15) {
        std::string out;
        if (exponent < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
        } else {
            out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                  digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
        return sign + out;
    }
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return sign + out + "E" + std::to_string(exponent);
}

std::int32_t TFastIniFile::ReadInteger(std::string_view Section, std::string_view Ident,
                                       std::int32_t Default) {
    std::int32_t v = 0;
    // A missing key reads as an empty string, which is no number, so missing, empty and malformed
    // values all give Default.
    return IniTextToInteger(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TFastIniFile::WriteInteger(std::string_view Section, std::string_view Ident,
                                std::int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

bool TFastIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) {
    // Any integer other than 0 counts as true; words such as "true" are not numbers and give
    // Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TFastIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

double TFastIniFile::ReadFloat(std::string_view Section, std::string_view Ident, double Default) {
    double v = 0;
    return IniTextToFloat(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TFastIniFile::WriteFloat(std::string_view Section, std::string_view Ident, double Value) {
    // Infinity and NaN throw in the conversion, before WriteString has touched anything.
    WriteString(Section, Ident, IniFloatToText(Value));
}
