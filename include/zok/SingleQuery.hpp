#pragma once

#include <zok/Export.hpp>

#include <memory>

namespace zok {

namespace detail {
class IQuery;
}

// One block of a query; shares the block with the query it came from.
class ZOK_API SingleQuery {
public:
    explicit SingleQuery(std::shared_ptr<detail::IQuery> impl);

    // Low 32 bits of the number of vectors packed into the block.
    // @throws InvalidInputError "SingleQuery handle is empty" for an empty handle.
    unsigned int getItemCount() const;

private:
    std::shared_ptr<detail::IQuery> impl_;
    friend std::shared_ptr<detail::IQuery>& getImpl(SingleQuery&);
    friend const std::shared_ptr<detail::IQuery>& getImpl(const SingleQuery&);
};

} // namespace zok
