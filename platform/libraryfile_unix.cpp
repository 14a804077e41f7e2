/*
 * Checks an ELF file from its header outward, each step bounding the next by the file's size: the
 * 64-bit identity, the shared-object type, program and section header tables inside the file, then
 * the file bytes of every loadable segment. The first failure sets the reason and returns false.
 */
#include "libraryfile.h"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <vector>

namespace kavro::platform {

bool isCompleteSharedLibrary(const std::filesystem::path &path, std::string *reason)
{
    std::error_code error;
    // The size comes first because every later table end and segment end is compared with it.
    const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (error) {
        *reason = "cannot read the file size";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header {};
    if (!file.read(reinterpret_cast<char *>(&header), sizeof(header))) {
        *reason = "too short for an ELF header";
        return false;
    }
    // A 32-bit process always fails here, since only 64-bit headers are parsed.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || sizeof(void *) != 8) {
        *reason = "not a 64-bit ELF file";
        return false;
    }
    if (header.e_type != ET_DYN) {
        *reason = "not a shared library";
        return false;
    }
    // The entry size must match before the table is read as an array of Elf64_Phdr. Example:
    // e_phoff 64 with 7 entries of 56 bytes needs 64 + 392 = 456 bytes.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0
        || header.e_phoff + std::uintmax_t(header.e_phnum) * sizeof(Elf64_Phdr) > fileSize) {
        *reason = "program headers are missing or cut off";
        return false;
    }
    // A file with no section headers passes, since 0 + 0 never exceeds the size.
    if (header.e_shoff + std::uintmax_t(header.e_shnum) * header.e_shentsize > fileSize) {
        *reason = "section headers are cut off";
        return false;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    file.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!file.read(reinterpret_cast<char *>(segments.data()),
            static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr)))) {
        *reason = "program headers cannot be read";
        return false;
    }
    for (const Elf64_Phdr &segment : segments) {
        // Only PT_LOAD segments are mapped from the file, and only p_filesz bytes of them; the
        // rest of p_memsz is zero-filled, not read.
        if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > fileSize) {
            *reason = "a loadable segment is cut off (truncated file)";
            return false;
        }
    }
    return true;
}

} // namespace kavro::platform
