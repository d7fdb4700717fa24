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
// Every member may throw:
// @throws std::logic_error "KeyPack impl is null" for an empty handle.
// In EvalMode::MM the pack is a Ralvo key pack: its evaluation-key members always throw
// std::logic_error, and loadEncKey(path) throws std::runtime_error "Cannot open file: "
// + path + ": " + the system's reason for a file it cannot open.
// A key file read by path from a directory whose KeyManifest.json lists it is first checked
// against its digest there (InvalidInputError naming the file when it does not match).
class ZOK_API KeyPack {
public:
    explicit KeyPack(std::shared_ptr<detail::IKeyPack> impl);

    // @throws KeyNotLoadedError "Encryption key is not loaded to be saved" before any key
    //         is generated or loaded.
    // @throws FileNotFoundError "Failed to save encryption key <path>: <reason>" when the file
    //         cannot be written.
    void saveEncKey(const std::string& path) const;
    void saveEncKey(std::ostream& out) const;
    // @throws FileNotFoundError "Failed to load encryption key <path>: <reason>" when the file
    //         cannot be opened.
    // @throws KeyNotLoadedError for a stream shorter than the key (the keys stay as they were).
    void loadEncKey(const std::string& path);
    void loadEncKey(std::istream& in);
    // @throws FileNotFoundError "Failed to save evaluation key" before the evaluation keys
    //         are generated or loaded, or "... <path>: <reason>" when the file cannot be
    //         written (path form);
    //         KeyNotLoadedError "evaluation key is not loaded to be saved" (stream form).
    void saveEvalKey(const std::string& path) const;
    void saveEvalKey(std::ostream& out) const;
    // @throws FileNotFoundError "Failed to load evaluation key <path>: <reason>" when the file
    //         cannot be opened.
    // @throws KeyNotLoadedError for a stream shorter than the keys (the keys stay as they were).
    void loadEvalKey(const std::string& path);
    void loadEvalKey(std::istream& in);

private:
    std::shared_ptr<detail::IKeyPack> impl_;
    friend std::shared_ptr<detail::IKeyPack>& getImpl(KeyPack&);
    friend const std::shared_ptr<detail::IKeyPack>& getImpl(const KeyPack&);
};

// Every factory throws InvalidInputError "Context handle is empty" for an empty context;
// the reading ones also throw as loadEncKey and loadEvalKey.
// An empty key pack for the context.
ZOK_API KeyPack makeKeyPack(const Context& context);
// Mode MM: reads the encryption-key file at `path`. Other modes: reads path + "/EncKey.bin"
// and path + "/ZOKKeys.bin".
ZOK_API KeyPack makeKeyPack(const Context& context, const std::string& path);
// Mode MM: reads an encryption-key stream. Other modes: reads a whole key-pack stream.
ZOK_API KeyPack makeKeyPack(const Context& context, std::istream& in);

} // namespace zok
