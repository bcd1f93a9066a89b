#include "platform/text.h"

#include <array>
#include <cstdint>

namespace plat {

namespace {

char lowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Code points of bytes 0x80..0x9F in Windows-1252; the five undefined bytes map
// to the C1 control of the same value, as Windows does, so a round trip keeps them.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int ansiByteFor(char32_t cp, int codePage) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (codePage == 1252) {
        if (cp >= 0xA0 && cp <= 0xFF) return static_cast<int>(cp);
        for (size_t k = 0; k < kCp1252High.size(); ++k) {
            if (kCp1252High[k] == cp) return static_cast<int>(0x80 + k);
        }
        return -1;
    }
    if (codePage == 28591) return cp <= 0xFF ? static_cast<int>(cp) : -1;
    return -1;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point; invalid bytes come back as U+FFFD, one byte consumed.
char32_t nextUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? char32_t{0xFFFD} : cp;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = lowerChar(c);
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = upperChar(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

// Windows matches a name by its UTF-16 units: "?" stands for one letter of
// the basic plane (a Greek or Japanese one, whatever its length in UTF-8),
// and two of them for a letter beyond it (an emoji).
std::u16string utf16Units(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextUtf8(utf8, i);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

char16_t lowerUnit(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

}  // namespace

bool wildcardMatchNoCase(std::string_view patternUtf8, std::string_view nameUtf8) {
    const std::u16string pattern = utf16Units(patternUtf8);
    const std::u16string name = utf16Units(nameUtf8);
    // Iterative matcher with backtracking to the last star: linear in practice.
    size_t p = 0, n = 0, star = std::u16string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || lowerUnit(pattern[p]) == lowerUnit(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // "*.*" also matches names without a point, as on Windows.
    if (p < pattern.size() && pattern.substr(p) == u".*") return true;
    return p == pattern.size();
}

std::string utf8ToCodePage(std::string_view utf8, int codePage) {
    if (codePage == 65001) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = nextUtf8(utf8, i);
        const int b = ansiByteFor(cp, codePage);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string codePageToUtf8(std::string_view bytes, int codePage) {
    if (codePage == 65001) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char32_t cp = b;
        if (b >= 0x80) {
            if (codePage == 1252 && b < 0xA0) {
                cp = kCp1252High[b - 0x80];
            } else if (codePage != 1252 && codePage != 28591) {
                cp = 0xFFFD;
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view params) {
    std::vector<std::string> words;
    std::string current;
    bool quoted = false, inWord = false;
    for (const char c : params) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(current);
    return words;
}

std::vector<std::string> splitWindowsPath(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    const auto push = [&] {
        if (current == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!current.empty() && current != ".") {
            parts.push_back(current);
        }
        current.clear();
    };
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            push();
        } else {
            current.push_back(c);
        }
    }
    push();
    return parts;
}

}  // namespace plat
