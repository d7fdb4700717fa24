#pragma once

#include <zok/Context.hpp>

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace zok::detail {

// Public keys of one secret key, saved and loaded as files and streams.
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

// MM contexts get a RalvoKeyPack, every other mode a KeyPackData.
std::shared_ptr<IKeyPack> makeKeyPack(const Context& context);
// MM: `path` is the encryption-key file; other modes: the directory holding EncKey.bin and ZOKKeys.bin.
std::shared_ptr<IKeyPack> makeKeyPack(const Context& context, const std::string& path);
// MM: an encryption-key stream; other modes: a whole key-pack stream.
std::shared_ptr<IKeyPack> makeKeyPack(const Context& context, std::istream& in);

} // namespace zok::detail
