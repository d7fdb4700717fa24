/*
 * Builds the key pack that matches a context's evaluation mode. When the mode table marks the mode
 * as matrix, it creates an empty RalvoKeyPack and then loads an encryption key into it from a file
 * or stream. Otherwise it builds a KeyPackData directly from the context, a path or a stream.
 */
#include "api/KeyPackFactory.hpp"

#include "keys/KeyPackData.hpp"
#include "matrix/RalvoKeyPack.hpp"

#include "core/ContextImpl.hpp"
#include "core/EvalModes.hpp"

namespace zok::detail {

namespace {
// Reads the matrix flag from the mode table row of the context's current evaluation mode; all
// three factories branch on it.
bool isMatrixMode(const Context& context) { return modeTraits(context->getEvalMode()).matrix; }
} // namespace

std::shared_ptr<IKeyPack> makeKeyPack(const Context& context) {
    if (isMatrixMode(context)) return std::make_shared<RalvoKeyPack>(context);
    return std::make_shared<KeyPackData>(context);
}

std::shared_ptr<IKeyPack> makeKeyPack(const Context& context, const std::string& path) {
    if (isMatrixMode(context)) {
        auto pack = std::make_shared<RalvoKeyPack>(context);
        pack->loadEncKeyFile(path);
        return pack;
    }
    return std::make_shared<KeyPackData>(context, path);
}

std::shared_ptr<IKeyPack> makeKeyPack(const Context& context, std::istream& in) {
    if (isMatrixMode(context)) {
        auto pack = std::make_shared<RalvoKeyPack>(context);
        pack->loadEncKeyBuffer(in);
        return pack;
    }
    return std::make_shared<KeyPackData>(context, in);
}

} // namespace zok::detail
