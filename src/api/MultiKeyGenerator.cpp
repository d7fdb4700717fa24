/*
 * Public wrapper around the internal multi-key generator. Each public call passes the held pointer
 * through requireHandle and forwards to the internal object, wrapping results in public handle
 * types. The constructor converts every public context to its internal form, checks the SealInfo
 * handle and passes RalvoKeyPack::withEncKeyOf to the internal generator.
 */
#include "base/RequireHandle.hpp"
#include "keys/MultiKeyGeneratorImpl.hpp"
#include "matrix/RalvoKeyPack.hpp"

#include "core/ContextImpl.hpp"

#include <zok/MultiKeyGenerator.hpp>

namespace zok {

// Accessors that let other code reach the implementation pointer held by a public generator.
std::shared_ptr<detail::MultiKeyGenerator>& getImpl(MultiKeyGenerator& g) { return g.impl_; }
const std::shared_ptr<detail::MultiKeyGenerator>& getImpl(const MultiKeyGenerator& g) { return g.impl_; }

namespace {
std::vector<detail::Context> detailContexts(const std::vector<Context>& contexts) {
    std::vector<detail::Context> result;
    result.reserve(contexts.size());
    // Contexts are converted in input order, so the internal list keeps the caller's order; an
    // empty input gives an empty list.
    for (const Context& context : contexts) result.push_back(detail::requireContext(context));
    return result;
}
} // namespace

MultiKeyGenerator::MultiKeyGenerator(const std::vector<Context>& contexts, const std::string& path, SealInfo& sealInfo,
                                     std::optional<std::vector<unsigned char>> seed)
    : impl_(std::make_shared<detail::MultiKeyGenerator>(detailContexts(contexts), path,
                                                        detail::requireHandle(getImpl(sealInfo), "SealInfo"),
                                                        std::move(seed), detail::RalvoKeyPack::withEncKeyOf)) {}

// The pointer is stored as given, even if null; each method passes it to requireHandle before use.
MultiKeyGenerator::MultiKeyGenerator(std::shared_ptr<detail::MultiKeyGenerator> impl) : impl_(std::move(impl)) {}

SecretKey MultiKeyGenerator::generate_keys(ExistingSecretKey existing) {
    detail::SecretKey sk = detail::requireHandle(impl_, "MultiKeyGenerator").generate_keys(existing);
    // The internal key is moved into a newly allocated shared object owned by the returned public
    // SecretKey.
    return SecretKey(std::make_shared<detail::SecretKey>(std::move(sk)));
}

bool MultiKeyGenerator::checkFileExist() { return detail::requireHandle(impl_, "MultiKeyGenerator").checkFileExist(); }

void MultiKeyGenerator::setProgressCallback(KeyGenProgressCallback callback) {
    detail::requireHandle(impl_, "MultiKeyGenerator").setProgressCallback(std::move(callback));
}

} // namespace zok
