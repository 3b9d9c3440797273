// A stand-in for the translation library: every key is "translated" to
// Portuguese as "PT:" + key (its "%s" filled in order); other languages answer
// the key. Which lookups it exports is chosen when it is built.
#include <cstdint>
#include <string>

namespace {

// Each argument replaces the first "%s" left in the text, so "PT:%s de %s" with "a" and "b"
// becomes "PT:a de b". It has callers only when a lookup with arguments is compiled in, hence the
// attribute.
[[maybe_unused]] std::string Fill(std::string text, std::initializer_list<const std::string*> args) {
    for (const std::string* a : args) {
        const std::size_t pos = text.find("%s");
        // Arguments beyond the number of placeholders are dropped; placeholders beyond the number
        // of arguments stay in the text.
        if (pos == std::string::npos) break;
        text.replace(pos, 2, *a);
    }
    return text;
}

// Language 2 alone gets the prefix: "Abrir" gives "PT:Abrir" for 2 and plain "Abrir" for 0.
[[maybe_unused]] std::string Answer(const std::string& source, std::uint8_t lang) {
    return lang == 2 ? "PT:" + source : source;
}

}  // namespace

extern "C" {

#ifdef STUB_TRADUCIR
// C linkage keeps the symbol name unmangled, and the attribute exports it even when the library is
// built with hidden visibility.
__attribute__((visibility("default"))) void traducir(std::string& result, const std::string& source,
                                                     std::uint8_t lang) {
    result = Answer(source, lang);
}
#endif

#ifdef STUB_TRADUCIR1
__attribute__((visibility("default"))) void traducir1(std::string& result, const std::string& source,
                                                      std::uint8_t lang, const std::string& a1) {
    // The prefix is added before filling, so it is never searched for in an argument. Pointers go
    // into the list to avoid copying the strings.
    result = Fill(Answer(source, lang), {&a1});
}
#endif

#ifdef STUB_TRADUCIR234
// The lookups with two, three and four arguments share one switch: a build exports all three or
// none.
__attribute__((visibility("default"))) void traducir2(std::string& result, const std::string& source,
                                                      std::uint8_t lang, const std::string& a1,
                                                      const std::string& a2) {
    result = Fill(Answer(source, lang), {&a1, &a2});
}
__attribute__((visibility("default"))) void traducir3(std::string& result, const std::string& source,
                                                      std::uint8_t lang, const std::string& a1,
                                                      const std::string& a2, const std::string& a3) {
    result = Fill(Answer(source, lang), {&a1, &a2, &a3});
}
__attribute__((visibility("default"))) void traducir4(std::string& result, const std::string& source,
                                                      std::uint8_t lang, const std::string& a1,
                                                      const std::string& a2, const std::string& a3,
                                                      const std::string& a4) {
    result = Fill(Answer(source, lang), {&a1, &a2, &a3, &a4});
}
#endif

// Something to export even when no lookup is.
__attribute__((visibility("default"))) int stub_lexavo_marker = 1;
}
