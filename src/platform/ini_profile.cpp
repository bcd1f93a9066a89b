#include "platform/ini_profile.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace plat::profile {

namespace {

namespace fs = std::filesystem;

// How the file's text is stored. Like the system's profile functions, a file
// that begins with a byte-order mark is read as Unicode and written back in the
// same form; any other file is text in the machine's ANSI code page.
enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

struct Contents {
    std::vector<std::string> lines;
    Encoding encoding = Encoding::Ansi;
};

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

// An unpaired surrogate becomes U+FFFD; a last odd byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    const size_t n = bytes.size() / 2 * 2;
    for (size_t i = 0; i < n; i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                    (static_cast<char32_t>(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
    }
    return out;
}

std::string utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    const auto put = [&](char32_t unit) {
        const auto hi = static_cast<char>((unit >> 8) & 0xFF);
        const auto lo = static_cast<char>(unit & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = nextUtf8(utf8, i);
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

Contents readFile(const fs::path& file, int codePage) {
    Contents contents;
    std::ifstream in(file, std::ios::binary);
    if (!in) return contents;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    const std::string_view view(bytes);
    std::string text;
    if (view.starts_with(kBomUtf8)) {
        contents.encoding = Encoding::Utf8;
        text = view.substr(kBomUtf8.size());
    } else if (view.starts_with(kBomUtf16Le)) {
        contents.encoding = Encoding::Utf16Le;
        text = utf16ToUtf8(view.substr(kBomUtf16Le.size()), false);
    } else if (view.starts_with(kBomUtf16Be)) {
        contents.encoding = Encoding::Utf16Be;
        text = utf16ToUtf8(view.substr(kBomUtf16Be.size()), true);
    } else {
        text = codePageToUtf8(bytes, codePage);
    }
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            contents.lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) contents.lines.push_back(line);
    return contents;
}

std::string encode(const std::string& text, Encoding encoding, int codePage) {
    switch (encoding) {
        case Encoding::Utf8:
            return std::string(kBomUtf8) + text;
        case Encoding::Utf16Le:
            return std::string(kBomUtf16Le) + utf8ToUtf16(text, false);
        case Encoding::Utf16Be:
            return std::string(kBomUtf16Be) + utf8ToUtf16(text, true);
        case Encoding::Ansi:
            break;
    }
    return utf8ToCodePage(text, codePage);
}

bool writeFile(const fs::path& file, const Contents& contents, int codePage) {
    std::error_code ec;
    if (fs::is_directory(file, ec) || !fs::is_directory(file.parent_path(), ec)) return false;
    if (isReadOnlyFile(file)) return false;
    std::string text;
    for (const auto& line : contents.lines) {
        text += line;
        text += "\r\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string bytes = encode(text, contents.encoding, codePage);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::optional<std::string> sectionName(std::string_view line) {
    const auto t = trimBlanks(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(trimBlanks(t.substr(1, close - 1)));
}

std::optional<std::string> keyName(std::string_view line) {
    const auto t = trimBlanks(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::string(trimBlanks(t.substr(0, eq)));
}

// Lines [begin, end) of the section's body; begin is npos when it is missing.
struct Range {
    size_t header = std::string::npos;
    size_t end = 0;
};

Range findSection(const std::vector<std::string>& lines, std::string_view section) {
    Range r;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (!name) continue;
        if (r.header != std::string::npos) {
            r.end = i;
            return r;
        }
        if (equalsNoCase(*name, section)) r.header = i;
    }
    r.end = lines.size();
    return r;
}

std::optional<size_t> findKey(const std::vector<std::string>& lines, const Range& r,
                              std::string_view key) {
    for (size_t i = r.header + 1; i < r.end; ++i) {
        const auto name = keyName(lines[i]);
        if (name && equalsNoCase(*name, key)) return i;
    }
    return std::nullopt;
}

std::string truncateChars(std::string_view utf8, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return std::string(utf8.substr(0, i));
            ++chars;
        }
    }
    return std::string(utf8);
}

}  // namespace

std::string getString(const fs::path& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, int codePage) {
    const auto lines = readFile(file, codePage).lines;
    const Range r = findSection(lines, section);
    if (r.header == std::string::npos) return std::string(defaultValue);
    const auto at = findKey(lines, r, key);
    if (!at) return std::string(defaultValue);
    const std::string_view line = lines[*at];
    const auto value = trimBlanks(line.substr(line.find('=') + 1));
    return truncateChars(value, kMaxValueChars);
}

bool writeString(const fs::path& file, std::string_view section, std::string_view key,
                 const std::optional<std::string>& value, int codePage) {
    Contents contents = readFile(file, codePage);
    auto& lines = contents.lines;
    Range r = findSection(lines, section);
    if (r.header == std::string::npos) {
        if (!value) return true;
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::string(key) + "=" + *value);
        return writeFile(file, contents, codePage);
    }
    const auto at = findKey(lines, r, key);
    if (!value) {
        if (!at) return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
        return writeFile(file, contents, codePage);
    }
    const std::string newLine = std::string(key) + "=" + *value;
    if (at) {
        lines[*at] = newLine;
    } else {
        // After the last non-blank line of the section, so blank separators stay in place.
        size_t insertAt = r.end;
        while (insertAt > r.header + 1 && trimBlanks(lines[insertAt - 1]).empty()) --insertAt;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    }
    return writeFile(file, contents, codePage);
}

bool deleteSection(const fs::path& file, std::string_view section, int codePage) {
    Contents contents = readFile(file, codePage);
    auto& lines = contents.lines;
    const Range r = findSection(lines, section);
    if (r.header == std::string::npos) {
        std::error_code ec;
        // Nothing to remove; a refused file is still reported as refused.
        return !fs::exists(file, ec) || !isReadOnlyFile(file);
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                lines.begin() + static_cast<std::ptrdiff_t>(r.end));
    return writeFile(file, contents, codePage);
}

}  // namespace plat::profile
