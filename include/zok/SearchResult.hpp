#pragma once

#include <zok/Export.hpp>

#include <iosfwd>
#include <memory>

namespace zok {

namespace detail {
struct SearchResult;
}

// Encrypted scores sent back by a server. Copies share the result.
class ZOK_API SearchResult {
public:
    explicit SearchResult(std::shared_ptr<detail::SearchResult> impl);

    // Number of scored items, as carried by the encrypted scores.
    unsigned int getItemCount() const;

    static void serializeTo(const SearchResult& result, std::ostream& os);
    static SearchResult deserializeFrom(std::istream& is);

private:
    std::shared_ptr<detail::SearchResult> impl_;
    friend std::shared_ptr<detail::SearchResult>& getImpl(SearchResult&);
    friend const std::shared_ptr<detail::SearchResult>& getImpl(const SearchResult&);
};

} // namespace zok
