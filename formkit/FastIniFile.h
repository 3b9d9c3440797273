// The program's INI file class: the whole file is held as a list of lines, so
// comments, empty lines and lines of any other form survive a rewrite; names
// are found through hashed section buckets and, in files with very long
// sections, through a hashed key index per section.
//
// Saving is explicit (UpdateFile) and reports its errors; the destructor
// never writes and never throws. How the file is read and written, and what
// a load or a save says when another program holds the file, is the storage
// unit's (FastIniFileStorage.h).
//
// Text is UTF-8, decided line by line: a line that is not valid UTF-8 (one
// written on Windows, or a file cut inside a letter) is read as
// Windows-1252. A line no write changed is written back as it was read, byte
// for byte, its line end too; a changed line is UTF-8 and keeps its line
// end, and a new line takes the file's (that of its first line, else CR LF). A
// UTF-8 byte-order mark at the start is skipped and kept. A file with NUL
// bytes or a UTF-16 byte-order mark, a folder and anything else that is not
// a regular file (a FIFO, a device) are refused.
#pragma once

#include "FastIniFileStorage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A line index outside the list (the engine's own lookups never produce one).
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

enum class TIniLineKind : std::uint8_t {
    KeyLine,     // parsed, holds "=": text is the key name
    TextLine,    // parsed, no "="
    Unparsed,    // not looked at yet
    Section,     // "[name]" from column 1 to the end of the line
    Comment,     // starts with ";"
    Empty,
};

// How a line ended in the file; a new line, and a last line that had no
// end, take the file's own (that of its first line, else CR LF).
enum class TIniLineEnd : std::uint8_t { File, CrLf, Lf, Cr };

struct TIniLine {
    TIniLineKind kind = TIniLineKind::Empty;
    TIniLineEnd end = TIniLineEnd::File;
    std::uint32_t hash = 0;
    std::string text;
    std::string value;
    // The line's bytes as read, kept only while they differ from what its
    // fields would write (a Windows-1252 line, a parsed line with blanks
    // around its "="); a write that changes the line drops them. Held apart,
    // so that the many lines that need none stay small.
    std::unique_ptr<std::string> raw;
};

// Line counts by kind; only the load reads them (index threshold).
struct TStatistics {
    int Empty = 0;
    int Comments = 0;
    int Sections = 0;
    int Others = 0;
    void Add(TIniLineKind kind, int delta);
};

// Name matching: exact bytes, ASCII letters, or ASCII plus the Latin-1 pairs
// of the Windows-1252 repertoire (the one every object of the program uses).
enum class TIniFolding : std::uint8_t { Exact, Ascii, Locale };

// Folded name comparison and hash, shared by the section table and the lines.
// An empty name never matches, not even another empty name.
bool IniNamesMatch(std::string_view a, std::string_view b, TIniFolding folding);
std::uint32_t IniNameHash(std::string_view name, TIniFolding folding);

struct TSectionEntry {
    using KeyIndex = std::array<std::vector<std::size_t>, 256>;
    std::string name;
    std::size_t startLine = 0;  // first line after the header
    std::unique_ptr<KeyIndex> keyIndex;
};

// The section table: 256 buckets, the most recent entry of a bucket first.
class TSectionItems {
public:
    explicit TSectionItems(TIniFolding folding) : folding_(folding) {}
    TSectionEntry* Find(std::string_view name) const;
    TSectionEntry& Add(std::string name, std::size_t startLine);
    void Remove(const TSectionEntry* entry);
    void Clear();
    // Start lines after `from` move by `delta` (lines inserted or deleted).
    void ShiftStarts(std::size_t from, std::ptrdiff_t delta);
    void DropKeyIndexes();

private:
    TIniFolding folding_;
    std::array<std::vector<std::unique_ptr<TSectionEntry>>, 256> buckets_;
};

class TIniItems {
public:
    explicit TIniItems(TIniFolding folding);

    std::size_t Count() const { return lines_.size(); }
    const TIniLine& Line(std::size_t i) const;
    TIniLine& Line(std::size_t i);
    void PutText(std::size_t i, std::string text);

    // Splits a whole file's bytes into lines (CR, LF or CR LF end a line),
    // each decoded as UTF-8 or else as Windows-1252; a byte-order mark at the
    // start is skipped and remembered.
    void LoadFromText(std::string_view text);
    // The byte-order mark if the file had one, then every line followed by
    // its own line end: a line as read while no write changed it, else as
    // its fields say (key lines as name "=" value).
    std::string SaveToText() const;
    void Clear();

    // Answers the section entry that an appended header registers.
    TSectionEntry* Append(TIniLineKind kind, std::string text);
    void Insert(std::size_t at, TIniLine line);
    void Delete(std::size_t first, std::size_t count);
    void Parse(std::size_t i);

    TSectionEntry* FindSection(std::string_view name, bool create);
    // Index of the key line, or npos.
    std::size_t FindKey(std::string_view section, std::string_view key, bool create,
                        bool useIndex);
    // Index just past the last line of the section starting at `start`.
    std::size_t SectionEnd(std::size_t start) const;
    void ForgetSection(const TSectionEntry* entry);

    TIniFolding Folding() const { return folding_; }
    bool Indexing() const { return indexing_; }
    TSectionItems& Sections() { return sections_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    void Reserve(std::size_t wanted);
    void Grow();
    std::size_t AddKey(TSectionEntry& section, std::string_view key);

    TIniFolding folding_;
    std::vector<TIniLine> lines_;
    std::size_t capacity_ = 0;
    bool layoutChanged_ = false;
    bool indexing_ = false;
    bool byteOrderMark_ = false;
    std::string_view fileEnd_ = "\r\n";  // the line end of new lines
    TSectionEntry* lastSection_ = nullptr;  // not owning: an entry of sections_
    TSectionItems sections_;
    TStatistics statistics_;
};

class TFastIniFile {
public:
    // Lines about the file that are no error (a stopped save finished or
    // set aside, a temporary file removed) go to `log`, else to standard
    // error.
    explicit TFastIniFile(std::string fileName, std::shared_ptr<spdlog::logger> log = nullptr);
    ~TFastIniFile() = default;
    TFastIniFile(const TFastIniFile&) = delete;
    TFastIniFile& operator=(const TFastIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }
    bool Modified() const { return modified_; }
    // What the last load had to say although it read the file (another
    // program held it locked, so it was read without the lock; it holds a
    // stopped save that load could not finish), or empty.
    const std::string& LoadWarning() const { return loadNotes_.warning; }

    std::string ReadString(std::string_view Section, std::string_view Ident,
                           const std::string& Default);
    // Refuses (std::invalid_argument) a section, name or value holding a line
    // end, a NUL or bytes that are not UTF-8, which would corrupt the file,
    // and a name that would not read back: one holding "=", beginning or
    // ending with a blank, or beginning with ";" or "[", and an empty section
    // name with a key name.
    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);

    std::int32_t ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default);
    void WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value);
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default);
    void WriteBool(std::string_view Section, std::string_view Ident, bool Value);
    double ReadFloat(std::string_view Section, std::string_view Ident, double Default);
    void WriteFloat(std::string_view Section, std::string_view Ident, double Value);

    void ReadSection(std::string_view Section, std::vector<std::string>& Strings);
    void ReadSections(std::vector<std::string>& Strings);
    void ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings);
    void EraseSection(std::string_view Section);
    void DeleteKey(std::string_view Section, std::string_view Ident);

    // Writes the file when something changed; throws EIniFileError, also
    // when the load found a torn text it could not mend.
    void UpdateFile();
    void Clear();
    void SaveValues();
    void LoadValues();

    static int CompareLists(const std::vector<std::string>& A, const std::vector<std::string>& B);

private:
    void EnsureLoaded();
    // A change, kept while the file was read without its lock, so that the
    // save makes it again on the text the file holds under the save's lock.
    struct Change {
        enum class Kind : std::uint8_t { Write, Delete, Erase } kind;
        std::string section;
        std::string ident;
        std::string value;
    };
    void Keep(Change::Kind kind, std::string_view section, std::string_view ident = {},
              std::string_view value = {});
    std::string ChangesMadeOn(const std::string& text);

    std::string fileName_;
    std::shared_ptr<spdlog::logger> log_;
    IniLoadNotes loadNotes_;
    std::string readUnlocked_;  // the text a load without the lock read
    std::vector<Change> changes_;
    bool remaking_ = false;
    bool caseSensitive_ = false;
    bool stripComments_ = true;
    bool localeFolding_ = true;
    bool loaded_ = false;
    bool modified_ = false;
    TIniItems items_;
};

// Typed value texts, shared with the callers that convert by hand.
// Integers: decimal, or "0x"/"0X" followed by hexadecimal digits.
bool IniTextToInteger(std::string_view text, std::int32_t& value);
// Reals: "." or "," as the separator; no NaN, infinity or hexadecimal form.
bool IniTextToFloat(std::string_view text, double& value);
// Up to 15 significant digits, "." as the separator ("60", "0.02", "1E-6").
std::string IniFloatToText(double value);
