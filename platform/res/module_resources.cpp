/*
 * Finds the resource container for a file on disk or for a module already loaded in the process. A
 * file is either a bare container or an ELF module, whose section headers are searched for the
 * resource section. For a loaded module, an address leads to its load base, path and segments; the
 * headers are then read from the file, while the resource bytes are taken from memory if a segment
 * holds them. Otherwise they are read into a buffer that the container owns.
 */
#include "platform/res/module_resources.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace plat::res {

namespace {

// A file opened for reading at offsets; closes itself.
class File {
public:
    Status open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return errno == ENOENT || errno == ENOTDIR ? Status::FileNotFound : Status::ReadFailed;
        struct stat st;
        if (fstat(fd_, &st) != 0) return Status::ReadFailed;
        // Opening a directory read-only succeeds, so the file type needs its own test; st_size is
        // also used below as the limit for all reads.
        if (!S_ISREG(st.st_mode)) return Status::NotResourceFile;
        size_ = static_cast<uint64_t>(st.st_size);
        return Status::Ok;
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    uint64_t size() const { return size_; }
    // False unless all n bytes at off exist and were read.
    bool read_at(uint64_t off, void* buf, size_t n) const {
        // Written as a subtraction after the first test, so a huge off or n cannot wrap.
        if (off > size_ || size_ - off < n) return false;
        auto* p = static_cast<uint8_t*>(buf);
        while (n > 0) {
            ssize_t got = pread(fd_, p, n, static_cast<off_t>(off));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ended early, for instance because it shrank after open() took
            // its size. A short read is not an error; the loop goes on with the rest.
            if (got <= 0) return false;
            p += got;
            off += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    Status read_bytes(uint64_t off, uint64_t n, std::vector<uint8_t>* out) const {
        // A range outside the file is Damaged, while a failing read of a valid range is
        // ReadFailed. Checking before the resize keeps the allocation within the file's size.
        if (n > 0xFFFFFFFFu || off > size_ || size_ - off < n) return Status::Damaged;
        out->resize(static_cast<size_t>(n));
        return read_at(off, out->data(), out->size()) ? Status::Ok : Status::ReadFailed;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// addr is the link-time address; the load base must be added to reach the section in memory.
struct Section {
    uint64_t offset = 0, size = 0, addr = 0, flags = 0;
};

bool is_elf(const uint8_t* magic) { return std::memcmp(magic, ELFMAG, SELFMAG) == 0; }

// The section `name` of an ELF64 little-endian file: Ok, NoResources when it has none,
// NotResourceFile for another ELF class or byte order, Damaged for headers beyond the file.
Status find_section(const File& f, const char* name, Section* out) {
    Elf64_Ehdr eh;
    if (!f.read_at(0, &eh, sizeof eh)) return Status::Damaged;
    if (!is_elf(eh.e_ident)) return Status::NotResourceFile;
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) return Status::NotResourceFile;
    if (eh.e_shoff == 0) return Status::NoResources;
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return Status::Damaged;
    uint64_t count = eh.e_shnum;
    uint32_t names_index = eh.e_shstrndx;
    if (count == 0 || names_index == SHN_XINDEX) {
        // Many sections: the real count and name-table index live in section 0.
        Elf64_Shdr first;
        if (!f.read_at(eh.e_shoff, &first, sizeof first)) return Status::Damaged;
        if (count == 0) count = first.sh_size;
        if (names_index == SHN_XINDEX) names_index = first.sh_link;
    }
    if (count == 0) return Status::NoResources;
    // Limits the allocation below by the file size: at 64 bytes a header, a 6400-byte file can
    // hold at most 100. The index test keeps sections[names_index] in bounds.
    if (count > f.size() / sizeof(Elf64_Shdr) || names_index >= count) return Status::Damaged;
    std::vector<Elf64_Shdr> sections(static_cast<size_t>(count));
    if (!f.read_at(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return Status::Damaged;
    const Elf64_Shdr& names_header = sections[names_index];
    std::vector<uint8_t> names;
    // A NOBITS section takes no space in the file, so its offset and size describe no readable
    // bytes.
    if (names_header.sh_type == SHT_NOBITS ||
        f.read_bytes(names_header.sh_offset, names_header.sh_size, &names) != Status::Ok)
        return Status::Damaged;
    size_t want = std::strlen(name);
    for (const Elf64_Shdr& s : sections) {
        // The name and its terminator must both fit in the table. Comparing want + 1 bytes makes
        // the match exact, so a longer name with the same beginning does not count.
        if (s.sh_name >= names.size() || names.size() - s.sh_name <= want) continue;
        if (std::memcmp(names.data() + s.sh_name, name, want + 1) != 0) continue;
        if (s.sh_type == SHT_NOBITS || s.sh_offset > f.size() || f.size() - s.sh_offset < s.sh_size)
            return Status::Damaged;
        *out = {s.sh_offset, s.sh_size, s.sh_addr, s.sh_flags};
        return Status::Ok;
    }
    return Status::NoResources;
}

Status read_section(const File& f, const Section& s, Container* out) {
    std::vector<uint8_t> bytes;
    Status st = f.read_bytes(s.offset, s.size, &bytes);
    return st == Status::Ok ? Container::from_bytes(std::move(bytes), out) : st;
}

// address is the input; match_module() fills in the rest, which is copied so that it can be used
// after the iteration ends.
struct LoadedModule {
    uintptr_t address = 0;
    bool found = false;
    uintptr_t base = 0;
    std::string path;
    std::vector<Elf64_Phdr> segments;  // the PT_LOAD headers
};

// Callback for dl_iterate_phdr: 0 moves on to the next module, 1 stops the iteration. The test
// uses p_memsz, so an address in zero-initialized data also identifies its module.
int match_module(struct dl_phdr_info* info, size_t, void* data) {
    auto* m = static_cast<LoadedModule*>(data);
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD && m->address >= start && m->address - start < p.p_memsz) holds = true;
    }
    if (!holds) return 0;
    m->found = true;
    m->base = info->dlpi_addr;
    // The main program has an empty name.
    m->path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "/proc/self/exe";
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) m->segments.push_back(info->dlpi_phdr[i]);
    return 1;
}

}  // namespace

Status open_resource_file(const std::string& path, Container* out) {
    File f;
    Status st = f.open(path);
    if (st != Status::Ok) return st;
    uint8_t magic[4];
    // A file too short for the magic is simply some other kind of file, not a damaged container.
    if (!f.read_at(0, magic, sizeof magic)) return Status::NotResourceFile;
    if (std::memcmp(magic, "LRES", 4) == 0) {
        std::vector<uint8_t> bytes;
        st = f.read_bytes(0, f.size(), &bytes);
        return st == Status::Ok ? Container::from_bytes(std::move(bytes), out) : st;
    }
    if (!is_elf(magic)) return Status::NotResourceFile;
    Section s;
    st = find_section(f, kSectionName, &s);
    return st == Status::Ok ? read_section(f, s, out) : st;
}

// Any address inside a segment of the module will do; NotFound means no loaded module holds it.
// When the result refers to mapped memory it must not be used after the module is unloaded.
Status open_loaded_module(const void* address, Container* out) {
    LoadedModule m;
    m.address = reinterpret_cast<uintptr_t>(address);
    dl_iterate_phdr(match_module, &m);
    if (!m.found) return Status::NotFound;
    File f;
    Status st = f.open(m.path);
    if (st != Status::Ok) return st;
    Section s;
    st = find_section(f, kSectionName, &s);
    if (st != Status::Ok) return st;
    if (s.flags & SHF_ALLOC) {
        // For a segment at 0x1000 with 0x500 file bytes, a section at 0x1200 has 0x300 bytes left,
        // so a size of 0x300 fits and 0x301 does not.
        for (const Elf64_Phdr& p : m.segments) {
            // Only bytes that came from the file: the section must not reach into zero fill.
            if (s.addr >= p.p_vaddr && s.addr - p.p_vaddr <= p.p_filesz && p.p_filesz - (s.addr - p.p_vaddr) >= s.size) {
                const auto* mem = reinterpret_cast<const uint8_t*>(m.base + s.addr);
                return Container::from_view(std::span<const uint8_t>(mem, static_cast<size_t>(s.size)), out);
            }
        }
    }
    // The section is not mapped, or no single segment covers it from file bytes; this copy does
    // not depend on the module staying loaded.
    return read_section(f, s, out);
}

Status open_module_handle(void* dl_handle, Container* out) {
    struct link_map* map = nullptr;
    // l_ld is the run-time address of the module's dynamic section, which lies in one of its
    // loaded segments and so serves as the address to look up.
    if (!dl_handle || dlinfo(dl_handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return Status::NotFound;
    return open_loaded_module(map->l_ld, out);
}

// Reads the file without loading it as a module. The container and its bytes are released on
// return.
Status read_version_info(const std::string& path, VersionInfo* out) {
    Container c;
    Status st = open_resource_file(path, &c);
    return st == Status::Ok ? load_version(c, out) : st;
}

}  // namespace plat::res
