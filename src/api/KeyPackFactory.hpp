#pragma once

#include "keys/KeyPackImpl.hpp"

#include <zok/Context.hpp>

#include <istream>
#include <memory>
#include <string>

namespace zok::detail {

// A key pack of the context's evaluation mode, as its row of the mode table says: MM contexts
// get a RalvoKeyPack, every other mode a KeyPackData.
std::shared_ptr<IKeyPack> makeKeyPack(const Context& context);
// MM: `path` is the encryption-key file; other modes: the directory holding EncKey.bin and ZOKKeys.bin.
std::shared_ptr<IKeyPack> makeKeyPack(const Context& context, const std::string& path);
// MM: an encryption-key stream; other modes: a whole key-pack stream.
std::shared_ptr<IKeyPack> makeKeyPack(const Context& context, std::istream& in);

} // namespace zok::detail
