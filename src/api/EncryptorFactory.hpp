#pragma once

#include "encrypt/EncryptorImpl.hpp"

#include <istream>
#include <memory>
#include <string>

namespace zok::detail {

// An encryptor for the context's evaluation mode, as its row of the mode table says: the
// matrix mode's (MatrixModeEncryptor) or the shared one; NotSupportedError "invalid mode"
// for a mode above 4.
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, Seed seed);
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const std::shared_ptr<IKeyPack>& pack, Seed seed);
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const std::string& path, Seed seed);
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, std::istream& in, Seed seed);

} // namespace zok::detail
