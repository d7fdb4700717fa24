#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace zok::detail {

// Public keys of one secret key, saved and loaded as files and streams: the library's own
// KeyPackData, or the matrix mode's pack (src/matrix). src/api makes the one of a context's mode.
class IKeyPack {
public:
    virtual ~IKeyPack() = default;
    virtual void saveEncKeyFile(const std::string& path) const = 0;
    virtual void getEncKeyBuffer(std::ostream& out) const = 0;
    virtual void loadEncKeyFile(const std::string& path) = 0;
    virtual void loadEncKeyBuffer(std::istream& in) = 0;
    virtual void saveEvalKeyFile(const std::string& path) const = 0;
    virtual void getEvalKeyBuffer(std::ostream& out) const = 0;
    virtual void loadEvalKeyFile(const std::string& path) = 0;
    virtual void loadEvalKeyBuffer(std::istream& in) = 0;
};

} // namespace zok::detail
