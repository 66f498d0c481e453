/*
 * Makes the raw material of package tests: a scratch folder, plain files, zip archives and printer
 * file bytes. PrinterFile gives a header with its data, a ZipEntry can carry that as content, and
 * BuildZip turns a list of entries into an archive on disk. BuildZip tells failure only by its
 * result, so check it before reading the archive.
 */
#include "package_builder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>

namespace packagetest {

// mkdtemp fills in the X characters in place, hence the writable array. If it fails, m_path stays
// empty and the destructor removes nothing.
ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/package-test.XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
        m_path = pattern;
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!m_path.empty()) {
        std::filesystem::remove_all(m_path, ignored);
    }
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A missing file and an empty one both give an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool BuildZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipEntry::Kind::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The 0 leaves the bytes owned by the entry. libzip reads them only in zip_close, so
            // `entries` must stay unchanged until then.
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = source == nullptr ? -1
                                      : zip_file_add(archive, entry.name.c_str(), source,
                                                     ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // zip_file_add takes over the source only when it succeeds; after a failure it must be
            // freed here.
            if (index < 0 && source != nullptr) {
                zip_source_free(source);
            }
        }
        if (index < 0) {
            ok = false;
            break;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Unix keeps the file mode in the upper 16 bits of the attributes; S_IFLNK there makes the
        // entry a link, with its content as the target.
        if (entry.kind == ZipEntry::Kind::SymbolicLink) {
            ok = zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                  (S_IFLNK | 0777u) << 16) == 0;
        }
        if (ok && entry.stored) {
            ok = zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) == 0;
        }
        if (ok && entry.encryption != 0) {
            ok = zip_file_set_encryption(archive, at, entry.encryption, "secret") == 0;
        }
        if (!ok) {
            break;
        }
    }
    if (!ok) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

std::string PrinterFile(std::uint8_t headerLength, std::uint16_t modelId, std::uint8_t kind,
                        std::string_view data) {
    std::string header(headerLength < 64 ? 64 : headerLength, '\0');
    header[0] = '\x90';
    header[1] = static_cast<char>(headerLength);
    header[2] = static_cast<char>(modelId & 0xFF);
    header[3] = static_cast<char>(modelId >> 8);
    header[7] = static_cast<char>(kind);
    const auto size = static_cast<std::uint32_t>(data.size());
    // Lowest byte first: 500 is 0x1F4, so bytes 16 to 19 become F4 01 00 00.
    for (int i = 0; i < 4; ++i) {
        header[16 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    return header + std::string(data);
}

}  // namespace packagetest
