/*
 * Reads and writes the 32-byte header of a float32 database file and maps such files into memory.
 * The header holds magic, version, dimension, count, element type and a zero reserved field,
 * copied in the machine's byte order. decodeDatabaseHeader rejects any header whose fields or
 * announced size disagree with the file, and mapDatabaseFile applies it before mapping the whole
 * file read-only, with values starting right after the header.
 */
#include "eval/DatabaseFile.hpp"

#include <zok/Error.hpp>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zok::eval::detail {

namespace {

constexpr char kMagic[4] = {'Z', 'V', 'D', 'B'};
constexpr uint32_t kVersion = 1;

// memcpy lets fields sit at any offset without alignment or aliasing concerns.
template <typename T>
void put(DatabaseHeader& h, std::size_t offset, T value) {
    std::memcpy(h.data() + offset, &value, sizeof(T));
}

template <typename T>
T get(const DatabaseHeader& h, std::size_t offset) {
    T value;
    std::memcpy(&value, h.data() + offset, sizeof(T));
    return value;
}

// Closes the descriptor on every path.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct MappedStorage final : Database::Storage {
    // MAP_FAILED marks an unmapped storage, so the destructor skips munmap when mmap failed.
    void* base = MAP_FAILED;
    std::size_t length = 0;
    ~MappedStorage() override {
        if (base != MAP_FAILED) ::munmap(base, length);
    }
};

} // namespace

DatabaseHeader encodeDatabaseHeader(uint64_t count, uint64_t dimension) {
    requireShape(count, dimension);
    // Layout by byte offset: 0 magic, 4 version, 8 dimension, 16 count, 24 element type, 28
    // reserved.
    DatabaseHeader h{};
    std::memcpy(h.data(), kMagic, sizeof(kMagic));
    put<uint32_t>(h, 4, kVersion);
    put<uint64_t>(h, 8, dimension);
    put<uint64_t>(h, 16, count);
    put<uint32_t>(h, 24, static_cast<uint32_t>(ElementType::FLOAT32));
    put<uint32_t>(h, 28, 0);
    return h;
}

std::pair<uint64_t, uint64_t> decodeDatabaseHeader(const DatabaseHeader& h, uint64_t fileSize) {
    if (std::memcmp(h.data(), kMagic, sizeof(kMagic)) != 0)
        throw InvalidInputError("Not a database file: the magic is not \"ZVDB\"");
    if (const auto version = get<uint32_t>(h, 4); version != kVersion)
        throw InvalidInputError("Unsupported database file version ", version);
    if (const auto type = get<uint32_t>(h, 24); type != static_cast<uint32_t>(ElementType::FLOAT32))
        throw InvalidInputError("Unsupported database element type ", type, " (only 1, float32)");
    if (get<uint32_t>(h, 28) != 0) throw InvalidInputError("Database header reserved field is not 0");
    const auto dimension = get<uint64_t>(h, 8);
    const auto count = get<uint64_t>(h, 16);
    requireShape(count, dimension);
    // Both factors are bounded, so the product cannot overflow.
    const uint64_t expected = kDatabaseHeaderSize + count * dimension * sizeof(float);
    if (fileSize != expected)
        throw InvalidInputError("Database file holds ", fileSize, " bytes, its header announces ", expected);
    return {count, dimension};
}

std::shared_ptr<const Database::Storage> mapDatabaseFile(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw FileNotFoundError("Cannot open database file ", path);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw InvalidInputError("Database path is not a regular file: ", path);
    const auto size = static_cast<uint64_t>(info.st_size);
    DatabaseHeader header{};
    // The size test comes first so pread is not asked for a header the file cannot hold; a short
    // read is rejected as well.
    if (size < header.size() || ::pread(file.fd, header.data(), header.size(), 0) != ssize_t(header.size()))
        throw InvalidInputError("Database file is shorter than its ", kDatabaseHeaderSize, "-byte header");
    const auto [count, dimension] = decodeDatabaseHeader(header, size);

    auto storage = std::make_shared<MappedStorage>();
    storage->length = size;
    // The descriptor is closed when file leaves scope, and the mapping stays valid after that;
    // PROT_READ with MAP_PRIVATE gives a view the storage cannot write.
    storage->base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (storage->base == MAP_FAILED) throw InvalidInputError("Cannot map database file ", path);
    storage->count = count;
    storage->dimension = dimension;
    storage->values =
        reinterpret_cast<const float*>(static_cast<const unsigned char*>(storage->base) + kDatabaseHeaderSize);
    return storage;
}

} // namespace zok::eval::detail
