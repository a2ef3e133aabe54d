// Small ELF64 files written section by section, for the tests of what reads modules: the header, the
// sections' contents, the section-name table and the section headers (a null section first).
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ElfSection {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t type = SHT_PROGBITS;
};

// Changes the headers before they are written, to damage a file.
using ElfTamper = std::function<void(Elf64_Ehdr&, std::vector<Elf64_Shdr>&)>;

// Writes a shared object's file to `path`, cut to `cutTo` bytes when that is shorter.
inline void WriteElf(const std::string& path, const std::vector<ElfSection>& sections,
                     const ElfTamper& tamper = {}, size_t cutTo = SIZE_MAX) {
    std::vector<uint8_t> file(sizeof(Elf64_Ehdr));
    std::vector<Elf64_Shdr> headers(1);
    std::string names(1, '\0');
    for (const ElfSection& s : sections) {
        Elf64_Shdr h{};
        h.sh_name = static_cast<Elf64_Word>(names.size());
        names += s.name + '\0';
        h.sh_type = s.type;
        h.sh_offset = file.size();
        h.sh_size = s.data.size();
        if (s.type != SHT_NOBITS) file.insert(file.end(), s.data.begin(), s.data.end());
        headers.push_back(h);
    }
    Elf64_Shdr strtab{};
    strtab.sh_name = static_cast<Elf64_Word>(names.size());
    names += std::string(".shstrtab") + '\0';
    strtab.sh_type = SHT_STRTAB;
    strtab.sh_offset = file.size();
    strtab.sh_size = names.size();
    file.insert(file.end(), names.begin(), names.end());
    headers.push_back(strtab);
    while (file.size() % 8) file.push_back(0);

    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shoff = file.size();
    eh.e_shnum = static_cast<Elf64_Half>(headers.size());
    eh.e_shstrndx = static_cast<Elf64_Half>(headers.size() - 1);
    if (tamper) tamper(eh, headers);
    std::memcpy(file.data(), &eh, sizeof eh);
    for (const Elf64_Shdr& h : headers) {
        const auto* p = reinterpret_cast<const uint8_t*>(&h);
        file.insert(file.end(), p, p + sizeof h);
    }
    if (cutTo < file.size()) file.resize(cutTo);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace testsupport
