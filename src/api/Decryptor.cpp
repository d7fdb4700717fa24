/*
 * Public decryption front end. Each decrypt unwraps the result or query handle, then picks the
 * matrix-mode decryptor or the stored implementation by the form of what it decrypts. The
 * matrix-mode decryptor is built fresh for each call around the same implementation. Keys come as
 * a handle or a path, and values come back wrapped as a Message.
 */
#include "base/RequireHandle.hpp"
#include "decrypt/DecryptorImpl.hpp"
#include "matrix/MatrixModeDecryptor.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Error.hpp>

namespace zok {

std::shared_ptr<detail::Decryptor>& getImpl(Decryptor& d) { return d.impl_; }
const std::shared_ptr<detail::Decryptor>& getImpl(const Decryptor& d) { return d.impl_; }

namespace {

const detail::DecryptorImpl& implOf(const std::shared_ptr<detail::Decryptor>& handle) {
    // The handle is unwrapped twice, each level checked by requireHandle under the name Decryptor.
    return detail::requireHandle(detail::requireHandle(handle, "Decryptor"), "Decryptor");
}

// An empty handle reads as a key that is not loaded.
detail::SecretKey keyOf(const SecretKey& key) {
    const auto& impl = getImpl(key);
    return impl ? *impl : detail::SecretKey{};
}

const detail::SearchResult& resultOf(const SearchResult& result) {
    return detail::requireHandle(getImpl(result), "SearchResult");
}

const detail::Query& queryOf(const Query& query) { return detail::requireHandle(getImpl(query), "Query"); }

Message wrap(std::vector<float> values) { return Message(std::make_shared<detail::Message>(std::move(values))); }

} // namespace

Decryptor::Decryptor(std::shared_ptr<detail::Decryptor> impl) : impl_(std::move(impl)) {}

Message Decryptor::decrypt(const SearchResult& result, const SecretKey& key, bool isScore,
                           std::optional<double> scale) const {
    const detail::SearchResult& r = resultOf(result);
    // Matrix-form results go through MatrixModeDecryptor; all others go straight to the
    // implementation.
    if (r.isMatrixForm())
        return wrap(detail::MatrixModeDecryptor(implOf(impl_)).decrypt(r, keyOf(key), isScore, scale));
    return wrap(implOf(impl_).decrypt(r, keyOf(key), isScore, scale));
}

Message Decryptor::decrypt(const SearchResult& result, const std::string& keyPath, bool isScore,
                           std::optional<double> scale) const {
    const detail::SearchResult& r = resultOf(result);
    if (r.isMatrixForm()) return wrap(detail::MatrixModeDecryptor(implOf(impl_)).decrypt(r, keyPath, isScore, scale));
    return wrap(implOf(impl_).decrypt(r, keyPath, isScore, scale));
}

Message Decryptor::decrypt(const SearchResult& result, const SecretKey& key) const {
    // The defaults read the result as a score, with no scale given.
    return decrypt(result, key, true, std::nullopt);
}

Message Decryptor::decrypt(const Query& query, const SecretKey& key, std::optional<double> scale) const {
    const detail::Query& q = queryOf(query);
    // Queries choose their path by their matrix member.
    if (q.matrix) return wrap(detail::MatrixModeDecryptor(implOf(impl_)).decrypt(q, keyOf(key), scale));
    return wrap(implOf(impl_).decrypt(q, keyOf(key), scale));
}

Message Decryptor::decrypt(const Query& query, const std::string& keyPath, std::optional<double> scale) const {
    const detail::Query& q = queryOf(query);
    if (q.matrix) return wrap(detail::MatrixModeDecryptor(implOf(impl_)).decrypt(q, keyPath, scale));
    return wrap(implOf(impl_).decrypt(q, keyPath, scale));
}

Message Decryptor::decrypt(int, const Query& query, const SecretKey& key, std::optional<double> scale) const {
    // The leading int is not forwarded, since the implementation always receives 0, and the matrix
    // path is not consulted.
    return wrap(implOf(impl_).decrypt(0, queryOf(query), keyOf(key), scale));
}

Message Decryptor::decryptItems(const Query& query, const SecretKey& key, std::optional<double> scale) const {
    // decryptItems uses the implementation directly, whatever the query's form.
    return wrap(implOf(impl_).decryptItems(queryOf(query), keyOf(key), scale));
}

Decryptor makeDecryptor(const Context& context) {
    // requireContext checks the context before the implementation is made.
    return Decryptor(std::make_shared<detail::Decryptor>(detail::makeDecryptor(detail::requireContext(context))));
}

} // namespace zok
