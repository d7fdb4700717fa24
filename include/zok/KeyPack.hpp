#pragma once

#include <zok/Context.hpp>
#include <zok/Export.hpp>

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace zok {

namespace detail {
class IKeyPack;
}

// Public keys of one secret key: the encryption key and the evaluation keys. Copies share
// the keys. Files are replaced only once fully written; a short stream throws and leaves
// the keys as they were.
class ZOK_API KeyPack {
public:
    explicit KeyPack(std::shared_ptr<detail::IKeyPack> impl);

    void saveEncKey(const std::string& path) const;
    void saveEncKey(std::ostream& out) const;
    void loadEncKey(const std::string& path);
    void loadEncKey(std::istream& in);
    void saveEvalKey(const std::string& path) const;
    void saveEvalKey(std::ostream& out) const;
    void loadEvalKey(const std::string& path);
    void loadEvalKey(std::istream& in);

private:
    std::shared_ptr<detail::IKeyPack> impl_;
    friend std::shared_ptr<detail::IKeyPack>& getImpl(KeyPack&);
    friend const std::shared_ptr<detail::IKeyPack>& getImpl(const KeyPack&);
};

// An empty key pack for the context.
ZOK_API KeyPack makeKeyPack(const Context& context);
// Mode MM: reads the encryption-key file at `path`. Other modes: reads path + "/EncKey.bin"
// and path + "/ZOKKeys.bin".
ZOK_API KeyPack makeKeyPack(const Context& context, const std::string& path);
// Mode MM: reads an encryption-key stream. Other modes: reads a whole key-pack stream.
ZOK_API KeyPack makeKeyPack(const Context& context, std::istream& in);

} // namespace zok
