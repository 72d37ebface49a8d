// Walks a map in key order: hasNext() while not at the end, next() gives the value and moves on.
#pragma once

#include <memory>

namespace qxnetcore_detail {
template <class T>
T* raw(const std::unique_ptr<T>& p)
{
    return p.get();
}
template <class T>
T* raw(T* p)
{
    return p;
}
}  // namespace qxnetcore_detail

template <class Map>
class QXIterator {
public:
    explicit QXIterator(const Map& map) : m_map(&map), m_pos(map.cbegin()) {}

    bool hasNext() const { return m_pos != m_map->cend(); }
    // The value at the position (a pointer); then advances. Only while hasNext().
    auto next()
    {
        auto v = qxnetcore_detail::raw(m_pos->second);
        ++m_pos;
        return v;
    }

private:
    const Map* m_map;
    typename Map::const_iterator m_pos;
};
