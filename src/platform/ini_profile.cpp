#include "platform/ini_profile.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace plat::profile {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readLines(const fs::path& file, int codePage) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = codePageToUtf8(buffer.str(), codePage);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool writeLines(const fs::path& file, const std::vector<std::string>& lines, int codePage) {
    std::error_code ec;
    if (fs::is_directory(file, ec) || !fs::is_directory(file.parent_path(), ec)) return false;
    if (isReadOnlyFile(file)) return false;
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string bytes = utf8ToCodePage(text, codePage);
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
    const auto lines = readLines(file, codePage);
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
    auto lines = readLines(file, codePage);
    Range r = findSection(lines, section);
    if (r.header == std::string::npos) {
        if (!value) return true;
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::string(key) + "=" + *value);
        return writeLines(file, lines, codePage);
    }
    const auto at = findKey(lines, r, key);
    if (!value) {
        if (!at) return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
        return writeLines(file, lines, codePage);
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
    return writeLines(file, lines, codePage);
}

bool deleteSection(const fs::path& file, std::string_view section, int codePage) {
    auto lines = readLines(file, codePage);
    const Range r = findSection(lines, section);
    if (r.header == std::string::npos) {
        std::error_code ec;
        // Nothing to remove; a refused file is still reported as refused.
        return !fs::exists(file, ec) || !isReadOnlyFile(file);
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                lines.begin() + static_cast<std::ptrdiff_t>(r.end));
    return writeLines(file, lines, codePage);
}

}  // namespace plat::profile
