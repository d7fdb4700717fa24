/*
 * Public encryption front end that forwards each call to one shared implementation, which the
 * factory picks by evaluation mode. Each result is wrapped in a Query handle, and batches are
 * wrapped one by one in order. An integer level reaches the implementation as a flag that is true
 * for any nonzero level, except in the non-const batch encode, which passes the level as given.
 * Keys come from a path, a KeyPack or, for compact encryption, a secret key.
 */
#include "base/RequireHandle.hpp"
#include "api/EncryptorFactory.hpp"

#include "keys/SecretKeyImpl.hpp"

#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>

namespace zok {

std::shared_ptr<detail::Encryptor>& getImpl(Encryptor& e) { return e.impl_; }
const std::shared_ptr<detail::Encryptor>& getImpl(const Encryptor& e) { return e.impl_; }

namespace {

detail::Encryptor& implOf(const std::shared_ptr<detail::Encryptor>& handle) {
    return detail::requireHandle(handle, "Encryptor");
}

Query wrap(detail::Query query) { return Query(std::make_shared<detail::Query>(std::move(query))); }

std::vector<Query> wrap(std::vector<detail::Query> queries) {
    std::vector<Query> wrapped;
    wrapped.reserve(queries.size());
    // Each query is moved into its own shared detail::Query, keeping input order.
    for (auto& query : queries) wrapped.push_back(wrap(std::move(query)));
    return wrapped;
}

Encryptor wrap(std::shared_ptr<detail::Encryptor> impl) { return Encryptor(std::move(impl)); }

} // namespace

Encryptor::Encryptor(std::shared_ptr<detail::Encryptor> impl) : impl_(std::move(impl)) {}

Query Encryptor::encode(const std::vector<float>& values, EncodeType type, int level,
                        std::optional<float> scale) const {
    // Example: level 2 and level 1 both pass true, and level 0 passes false.
    return wrap(implOf(impl_).encode(span<const float>(values), type, level != 0, scale));
}

std::vector<Query> Encryptor::encode(const std::vector<std::vector<float>>& values, EncodeType type, int level) const {
    std::vector<Query> queries;
    queries.reserve(values.size());
    // Each vector is encoded alone with no scale, giving one Query per input vector; an empty
    // batch gives an empty list.
    for (const auto& vector : values) queries.push_back(encode(vector, type, level, std::nullopt));
    return queries;
}

Query Encryptor::encode(const std::vector<std::vector<float>>& values, EncodeType type, int level,
                        std::optional<float> scale) {
    // The whole batch goes to the implementation in one call and comes back as a single Query,
    // with level passed unchanged.
    return wrap(implOf(impl_).encode(values, type, level, scale));
}

Query Encryptor::encrypt(const std::vector<float>& values, EncodeType type, int level) const {
    return wrap(implOf(impl_).encrypt(span<const float>(values), type, level != 0, std::nullopt));
}

Query Encryptor::encryptCompact(const std::vector<float>& values, const SecretKey& key,
                                std::optional<float> scale) const {
    const auto& impl = getImpl(key);
    // An empty secret-key handle becomes a default detail::SecretKey.
    return wrap(implOf(impl_).encryptSeeded(span<const float>(values), impl ? *impl : detail::SecretKey{}, scale));
}

Query Encryptor::encrypt(const std::vector<float>& values, const std::string& encKeyPath, EncodeType type, int level,
                         std::optional<float> scale) const {
    return wrap(implOf(impl_).encrypt(span<const float>(values), encKeyPath, type, level != 0, scale));
}

Query Encryptor::encrypt(const std::vector<float>& values, const KeyPack& pack, EncodeType type, int level,
                         std::optional<float> scale) const {
    // The KeyPack's implementation handle is passed as is, with no requireHandle check here.
    return wrap(implOf(impl_).encrypt(span<const float>(values), getImpl(pack), type, level != 0, scale));
}

std::vector<Query> Encryptor::encrypt(const std::vector<std::vector<float>>& values, EncodeType type, int level) const {
    return wrap(implOf(impl_).encrypt(values, type, level != 0, std::nullopt));
}

std::vector<Query> Encryptor::encryptBulk(const std::vector<std::vector<float>>& values, EncodeType type, int level) {
    // This is the same as the const batch encrypt with no key source given.
    return encrypt(values, type, level);
}

std::vector<Query> Encryptor::encrypt(const std::vector<std::vector<float>>& values, std::string encKeyPath,
                                      EncodeType type, int level, std::optional<float> scale) const {
    return wrap(implOf(impl_).encrypt(values, encKeyPath, type, level != 0, scale));
}

std::vector<Query> Encryptor::encrypt(const std::vector<std::vector<float>>& values, const KeyPack& pack,
                                      EncodeType type, int level, std::optional<float> scale) const {
    return wrap(implOf(impl_).encrypt(values, getImpl(pack), type, level != 0, scale));
}

Encryptor makeEncryptor(const Context& context) {
    // Every factory call here passes no seed.
    return wrap(detail::makeEncryptor(detail::requireContext(context), std::nullopt));
}

Encryptor makeEncryptor(const Context& context, const KeyPack& pack) {
    return wrap(detail::makeEncryptor(detail::requireContext(context), getImpl(pack), std::nullopt));
}

Encryptor makeEncryptor(const Context& context, const std::string& encKeyPath) {
    return wrap(detail::makeEncryptor(detail::requireContext(context), encKeyPath, std::nullopt));
}

} // namespace zok
