#include "platform/pe_version.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace plat {

namespace {

// A bounds-checked little-endian view of the file: every read of a foreign or
// truncated file fails cleanly instead of reading past the end.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
    bool has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    std::uint32_t u16(std::uint64_t o) const { return data_[o] | (data_[o + 1] << 8); }
    std::uint32_t u32(std::uint64_t o) const {
        return static_cast<std::uint32_t>(data_[o]) |
               (static_cast<std::uint32_t>(data_[o + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[o + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[o + 3]) << 24);
    }

private:
    std::vector<unsigned char> data_;
};

constexpr std::uint32_t kResourceVersion = 16;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t kMaxFile = 512ull * 1024 * 1024;

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

std::optional<std::uint64_t> rvaToOffset(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const auto& s : sections) {
        const std::uint32_t size = s.virtualSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < size &&
            rva - s.virtualAddress < s.rawSize) {
            return static_cast<std::uint64_t>(s.rawOffset) + (rva - s.virtualAddress);
        }
    }
    return std::nullopt;
}

// First entry of a resource directory whose id matches (or any entry when id is 0);
// returns the entry's offset field.
std::optional<std::uint32_t> directoryEntry(const Bytes& b, std::uint64_t base, std::uint64_t dir,
                                            std::uint32_t id) {
    if (!b.has(base + dir, 16)) return std::nullopt;
    const std::uint32_t named = b.u16(base + dir + 12);
    const std::uint32_t ids = b.u16(base + dir + 14);
    for (std::uint32_t i = 0; i < named + ids; ++i) {
        const std::uint64_t e = base + dir + 16 + 8ull * i;
        if (!b.has(e, 8)) return std::nullopt;
        const std::uint32_t name = b.u32(e);
        if (id == 0 || (!(name & 0x80000000u) && name == id)) return b.u32(e + 4);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size < 64 || size > kMaxFile) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> data(size);
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
        return std::nullopt;
    }
    const Bytes b(std::move(data));
    if (b.u16(0) != 0x5A4D) return std::nullopt;  // "MZ"
    const std::uint64_t pe = b.u32(0x3C);
    if (!b.has(pe, 24) || b.u32(pe) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const std::uint32_t sectionCount = b.u16(pe + 6);
    const std::uint32_t optionalSize = b.u16(pe + 20);
    const std::uint64_t opt = pe + 24;
    if (!b.has(opt, 2)) return std::nullopt;
    const std::uint32_t magic = b.u16(opt);
    const std::uint64_t dirs = opt + (magic == 0x20B ? 112 : 96);
    if (magic != 0x10B && magic != 0x20B) return std::nullopt;
    if (!b.has(dirs, 3 * 8) || dirs + 3 * 8 > opt + optionalSize) return std::nullopt;
    const std::uint32_t resourceRva = b.u32(dirs + 2 * 8);
    if (resourceRva == 0) return std::nullopt;

    std::vector<Section> sections;
    const std::uint64_t table = opt + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t s = table + 40ull * i;
        if (!b.has(s, 40)) return std::nullopt;
        sections.push_back({b.u32(s + 12), b.u32(s + 8), b.u32(s + 16), b.u32(s + 20)});
    }
    const auto base = rvaToOffset(sections, resourceRva);
    if (!base) return std::nullopt;

    // Type RT_VERSION, then the first name, then the first language.
    auto entry = directoryEntry(b, *base, 0, kResourceVersion);
    for (int level = 0; level < 2 && entry; ++level) {
        if (!(*entry & 0x80000000u)) return std::nullopt;
        entry = directoryEntry(b, *base, *entry & 0x7FFFFFFFu, 0);
    }
    if (!entry || (*entry & 0x80000000u) || !b.has(*base + *entry, 16)) return std::nullopt;
    const auto info = rvaToOffset(sections, b.u32(*base + *entry));
    const std::uint32_t infoSize = b.u32(*base + *entry + 4);
    if (!info || !b.has(*info, infoSize) || infoSize < 6 + 32 + 52) return std::nullopt;

    // VS_VERSIONINFO: three WORDs, the key L"VS_VERSION_INFO", padding to 32 bits,
    // then VS_FIXEDFILEINFO.
    const std::uint64_t key = *info + 6;
    const std::uint64_t fixed = (key + 32 + 3) & ~std::uint64_t{3};
    if (!b.has(fixed, 52) || fixed + 52 > *info + infoSize) return std::nullopt;
    if (b.u32(fixed) != kFixedInfoSignature) return std::nullopt;
    const std::uint32_t ms = b.u32(fixed + 8);
    const std::uint32_t ls = b.u32(fixed + 12);
    return std::array<std::uint16_t, 4>{
        static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
        static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

}  // namespace plat
